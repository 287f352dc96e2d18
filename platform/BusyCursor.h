// The busy cursor for as long as a scope runs: every way out of the scope restores the cursor.
#pragma once

namespace sumbrook {

class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

} // namespace sumbrook
