// The busy cursor of a page, and a scope that shows it: on for as long as the scope runs,
// restored on every way out of it. Calls nest.
#pragma once

namespace sumbrook {

class TBusyCursor {
public:
    virtual ~TBusyCursor() = default;
    virtual void SetBusy(bool busy) = 0;
};

class TBusyScope {
public:
    explicit TBusyScope(TBusyCursor& cursor)
        : m_cursor(cursor) {
        m_cursor.SetBusy(true);
    }
    ~TBusyScope() { m_cursor.SetBusy(false); }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    TBusyCursor& m_cursor;
};

} // namespace sumbrook
