// Late-bound automation: objects are created by programmatic id through a registry of servers,
// held as counted references inside automation values, and called by member name with a call
// kind and typed arguments. Every failure is an automation error with the text the user sees.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sumbrook {

// A failure code of the automation runtime; negative when read as signed.
using THResult = std::uint32_t;
using TDispId = std::int32_t;

namespace oleerror {
inline constexpr THResult Ok = 0;
inline constexpr THResult Unexpected = 0x8000FFFF;
inline constexpr THResult NotImplemented = 0x80004001;
inline constexpr THResult NoInterface = 0x80004002;
inline constexpr THResult Fail = 0x80004005;
inline constexpr THResult OutOfMemory = 0x8007000E;
inline constexpr THResult InvalidArgument = 0x80070057;
inline constexpr THResult MemberNotFound = 0x80020003;
inline constexpr THResult ParameterNotFound = 0x80020004;
inline constexpr THResult TypeMismatch = 0x80020005;
inline constexpr THResult UnknownName = 0x80020006;
inline constexpr THResult BadVarType = 0x80020008;
inline constexpr THResult Exception = 0x80020009;
inline constexpr THResult Overflow = 0x8002000A;
inline constexpr THResult BadParamCount = 0x8002000E;
inline constexpr THResult ClassString = 0x800401F3;
inline constexpr THResult ClassNotRegistered = 0x80040154;
inline constexpr THResult ServerExecFailure = 0x80080005;
inline constexpr THResult ServerFault = 0x80010105;
inline constexpr THResult Disconnected = 0x80010108;

constexpr bool Failed(THResult code) {
    return (code & 0x80000000u) != 0;
}
} // namespace oleerror

// Our description of a failure code, or "OLE error %.8x" for a code we have none for.
std::string OleErrorMessage(THResult code);
// A server's description as the user sees it: trailing blanks, control characters and full
// stops removed.
std::string CleanDescription(std::string_view description);

// How a member is invoked; a call whose result is kept is a method or property get.
enum class TCallKind : unsigned { Method = 1, PropertyGet = 2, PropertyPut = 4 };
constexpr TCallKind operator|(TCallKind a, TCallKind b) {
    return TCallKind(unsigned(a) | unsigned(b));
}
constexpr bool Includes(TCallKind kinds, TCallKind kind) {
    return (unsigned(kinds) & unsigned(kind)) != 0;
}
inline constexpr TCallKind ResultKept = TCallKind::Method | TCallKind::PropertyGet;

enum class TVarType { Empty, Boolean, Int16, Int32, Text, Object };

class TAutomationObject;
class TAutomationValue;
using TArguments = std::vector<TAutomationValue>;

// An automation value: empty, a boolean (true has all bits set), a 16-bit or 32-bit integer, a
// text, or a counted reference to an object, released when the value goes.
class TAutomationValue {
public:
    TAutomationValue() = default;
    TAutomationValue(const TAutomationValue& other);
    TAutomationValue(TAutomationValue&& other) noexcept;
    TAutomationValue& operator=(TAutomationValue other) noexcept;
    ~TAutomationValue();

    static TAutomationValue Boolean(bool value);
    static TAutomationValue Int16(std::int16_t value);
    static TAutomationValue Int32(std::int32_t value);
    static TAutomationValue Text(std::string value);
    // Takes a reference of its own on object; a null object gives an empty value.
    static TAutomationValue Object(TAutomationObject* object);

    TVarType Type() const noexcept { return m_type; }
    bool IsObject() const noexcept { return m_type == TVarType::Object; }
    // The bits as they travel: a boolean's 0 or -1, an integer's value.
    std::int32_t Bits() const noexcept { return m_number; }
    const std::string& TextValue() const noexcept { return m_text; }
    TAutomationObject* ObjectValue() const noexcept { return m_object; }

    // The value converted as a server takes an argument; EOleSysError (type mismatch) when it
    // cannot be.
    bool AsBoolean() const;
    std::int32_t AsInt32() const;
    std::string AsText() const;

    // A late-bound call: the member's name is resolved first, then the member is invoked with
    // the arguments (a property put's value last). Throws an automation error.
    TAutomationValue Invoke(std::string_view member, TCallKind kind,
                            const TArguments& arguments = {}) const;
    // A call whose result is kept.
    TAutomationValue Call(std::string_view member) const;
    // A method called for its effect alone.
    void Execute(std::string_view member) const;
    TAutomationValue Get(std::string_view member, const TArguments& arguments = {}) const;
    void Put(std::string_view member, const TAutomationValue& value) const;
    void Put(std::string_view member, TArguments arguments, const TAutomationValue& value) const;

private:
    TAutomationObject& dispatch() const;

    TVarType m_type = TVarType::Empty;
    std::int32_t m_number = 0;
    std::string m_text;
    TAutomationObject* m_object = nullptr;
};

// What a server says about an exception it reports.
struct TExceptionInfo {
    std::string source;
    std::string description;
    THResult code = oleerror::Exception;
};

// An object's dispatch interface with its reference count; the count owns the object, which
// goes when the last reference is released.
class TAutomationObject {
public:
    TAutomationObject(const TAutomationObject&) = delete;
    TAutomationObject& operator=(const TAutomationObject&) = delete;

    void AddRef() noexcept { ++m_references; }
    void Release() noexcept;

    // The member's id; oleerror::UnknownName for a name the object does not know.
    virtual THResult GetIdOfName(std::string_view name, TDispId& id) noexcept = 0;
    // Invokes the member; oleerror::Exception with exception filled in for an exception of the
    // server's own.
    virtual THResult Invoke(TDispId id, TCallKind kind, const TArguments& arguments,
                            TAutomationValue& result, TExceptionInfo& exception) noexcept = 0;

protected:
    TAutomationObject() = default;
    virtual ~TAutomationObject() = default;

private:
    int m_references = 0;
};

// Makes a counted object; the value returned holds its first reference.
template <class T, class... TArgs> TAutomationValue MakeAutomationObject(TArgs&&... arguments) {
    auto object = std::make_unique<T>(std::forward<TArgs>(arguments)...);
    return TAutomationValue::Object(object.release());
}

// A server object with a fixed list of member names, matched without regard to case; a call
// arrives with the member's position in the list. Failures are thrown: EOleException for an
// exception of the server, EOleSysError for a failure code.
class TAutomationServerObject : public TAutomationObject {
public:
    THResult GetIdOfName(std::string_view name, TDispId& id) noexcept final;
    THResult Invoke(TDispId id, TCallKind kind, const TArguments& arguments,
                    TAutomationValue& result, TExceptionInfo& exception) noexcept final;

protected:
    explicit TAutomationServerObject(std::span<const std::string_view> members)
        : m_members(members) {}
    virtual TAutomationValue Dispatch(int member, TCallKind kind, const TArguments& arguments) = 0;

    // Throws oleerror::MemberNotFound unless kind is one the member takes, and
    // oleerror::BadParamCount unless there are count arguments.
    static void Expect(TCallKind kind, TCallKind accepted, const TArguments& arguments,
                       std::size_t count);

private:
    std::span<const std::string_view> m_members;
};

// The automation errors.
class EOleError : public std::runtime_error {
public:
    explicit EOleError(const std::string& message)
        : std::runtime_error(message) {}
};

class EOleSysError : public EOleError {
public:
    explicit EOleSysError(THResult code)
        : EOleSysError(code, OleErrorMessage(code)) {}
    EOleSysError(THResult code, const std::string& message)
        : EOleError(message)
        , m_code(code) {}
    THResult ErrorCode() const noexcept { return m_code; }

private:
    THResult m_code;
};

// An exception the server reports with its own description.
class EOleException : public EOleSysError {
public:
    explicit EOleException(const std::string& description, std::string source = {});
    explicit EOleException(const TExceptionInfo& info);
    const std::string& Source() const noexcept { return m_source; }
    const std::string& Description() const noexcept { return m_description; }

private:
    std::string m_source;
    std::string m_description;
};

// Makes a server's application object; throws an automation error when it refuses.
using TAutomationFactory = std::function<TAutomationValue()>;

// Registers (or replaces) the server of a programmatic id; ids match without regard to case.
void RegisterAutomationServer(const std::string& progId, TAutomationFactory factory);
void UnregisterAutomationServer(const std::string& progId);

// Creates the object registered under progId. A failure reads "<its text>, ProgID: "<progId>"".
TAutomationValue CreateOleObject(const std::string& progId);

} // namespace sumbrook
