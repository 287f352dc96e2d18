// A flag raised for the lifetime of a scope: widgets set one while the program itself changes
// their state, so the change is not taken for the user's.
#pragma once

namespace sumbrook {

class TFlagScope {
public:
    explicit TFlagScope(bool& flag)
        : m_flag(flag)
        , m_previous(flag) {
        m_flag = true;
    }
    ~TFlagScope() { m_flag = m_previous; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& m_flag;
    bool m_previous;
};

} // namespace sumbrook
