/*
 * Runs automation objects in process. Named factories are kept in a registry keyed by the
 * lowercased ProgID, and CreateOleObject builds an object from it. TAutomationValue is a tagged
 * value holding a number, a text or a reference-counted object pointer. Its Invoke resolves a
 * member name to an id through the object's GetIdOfName, calls the object's Invoke, and turns the
 * returned code back into EOleError, EOleSysError or EOleException. Server objects number their
 * members by position and match names case-insensitively. Around the subclass's Dispatch they turn
 * each thrown exception into a result code and exception info.
 */
#include "Automation.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>

namespace sumbrook {

namespace {

// Only ASCII letters are folded; every other byte, UTF-8 included, is compared as it is.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), lowerAscii);
    return text;
}

std::map<std::string, TAutomationFactory>& servers() {
    // A function-local static is built on first use, so a registration from another static
    // initialiser still finds the map constructed.
    static std::map<std::string, TAutomationFactory> registered;
    return registered;
}

std::string exceptionMessage(const TExceptionInfo& info) {
    // A description with nothing left once trimmed falls back to the standard text for its code.
    const std::string cleaned = CleanDescription(info.description);
    return cleaned.empty() ? OleErrorMessage(info.code) : cleaned;
}

} // namespace

std::string OleErrorMessage(THResult code) {
    struct Entry {
        THResult code;
        const char* text;
    };
    static constexpr Entry descriptions[] = {
        {oleerror::Unexpected, "Catastrophic failure"},
        {oleerror::NotImplemented, "Not implemented"},
        {oleerror::NoInterface, "No such interface supported"},
        {oleerror::Fail, "Unspecified error"},
        {oleerror::OutOfMemory, "Not enough memory is available to complete this operation"},
        {oleerror::InvalidArgument, "The parameter is incorrect"},
        {oleerror::MemberNotFound, "Member not found"},
        {oleerror::ParameterNotFound, "Parameter not found"},
        {oleerror::TypeMismatch, "Type mismatch"},
        {oleerror::UnknownName, "Unknown name"},
        {oleerror::BadVarType, "Bad variable type"},
        {oleerror::Exception, "Exception occurred"},
        {oleerror::Overflow, "Out of present range"},
        {oleerror::BadParamCount, "Invalid number of parameters"},
        {oleerror::ClassString, "Invalid class string"},
        {oleerror::ClassNotRegistered, "Class not registered"},
        {oleerror::ServerExecFailure, "Server execution failed"},
        {oleerror::ServerFault, "The server threw an exception"},
        {oleerror::Disconnected, "The object invoked has disconnected from its clients"},
    };
    // A linear search. A code not in the table, say 0x1234, becomes "OLE error 00001234", because
    // %.8x pads to eight hex digits, and that fits the 32-byte buffer.
    for (const Entry& entry : descriptions)
        if (entry.code == code)
            return entry.text;
    char text[32];
    std::snprintf(text, sizeof text, "OLE error %.8x", static_cast<unsigned>(code));
    return text;
}

std::string CleanDescription(std::string_view description) {
    std::size_t end = description.size();
    // Trims trailing spaces, control characters, DEL and periods from the end only. "Type
    // mismatch.\r\n" becomes "Type mismatch", and bytes of 0x80 and above are kept.
    while (end > 0) {
        const auto c = static_cast<unsigned char>(description[end - 1]);
        if (c > ' ' && c != 0x7F && c != '.')
            break;
        --end;
    }
    return std::string(description.substr(0, end));
}

// --- TAutomationValue ---

TAutomationValue::TAutomationValue(const TAutomationValue& other)
    : m_type(other.m_type)
    , m_number(other.m_number)
    , m_text(other.m_text)
    , m_object(other.m_object) {
    // The copy shares the object, so it takes its own reference, matching the Release each
    // destructor makes.
    if (m_object)
        m_object->AddRef();
}

// The moved-from value is left Empty with a null object, so its destructor releases nothing.
TAutomationValue::TAutomationValue(TAutomationValue&& other) noexcept
    : m_type(std::exchange(other.m_type, TVarType::Empty))
    , m_number(std::exchange(other.m_number, 0))
    , m_text(std::move(other.m_text))
    , m_object(std::exchange(other.m_object, nullptr)) {}

// The parameter is taken by value, so copy and move both go through it. The old contents leave
// with other and are released when it is destroyed, which also makes self-assignment work.
TAutomationValue& TAutomationValue::operator=(TAutomationValue other) noexcept {
    std::swap(m_type, other.m_type);
    std::swap(m_number, other.m_number);
    std::swap(m_text, other.m_text);
    std::swap(m_object, other.m_object);
    return *this;
}

TAutomationValue::~TAutomationValue() {
    if (m_object)
        m_object->Release();
}

TAutomationValue TAutomationValue::Boolean(bool value) {
    TAutomationValue made;
    made.m_type = TVarType::Boolean;
    // True is stored as -1, the OLE convention for a true Boolean, while AsBoolean accepts any
    // nonzero number.
    made.m_number = value ? -1 : 0;
    return made;
}

TAutomationValue TAutomationValue::Int16(std::int16_t value) {
    TAutomationValue made;
    made.m_type = TVarType::Int16;
    made.m_number = value;
    return made;
}

TAutomationValue TAutomationValue::Int32(std::int32_t value) {
    TAutomationValue made;
    made.m_type = TVarType::Int32;
    made.m_number = value;
    return made;
}

TAutomationValue TAutomationValue::Text(std::string value) {
    TAutomationValue made;
    made.m_type = TVarType::Text;
    made.m_text = std::move(value);
    return made;
}

TAutomationValue TAutomationValue::Object(TAutomationObject* object) {
    TAutomationValue made;
    // A null object gives an Empty value, never an Object tag with a null pointer.
    if (object) {
        object->AddRef();
        made.m_type = TVarType::Object;
        made.m_object = object;
    }
    return made;
}

bool TAutomationValue::AsBoolean() const {
    switch (m_type) {
    case TVarType::Boolean:
    case TVarType::Int16:
    case TVarType::Int32:
        return m_number != 0;
    default:
        throw EOleSysError(oleerror::TypeMismatch);
    }
}

std::int32_t TAutomationValue::AsInt32() const {
    switch (m_type) {
    case TVarType::Boolean:
    case TVarType::Int16:
    case TVarType::Int32:
        return m_number;
    default:
        throw EOleSysError(oleerror::TypeMismatch);
    }
}

std::string TAutomationValue::AsText() const {
    switch (m_type) {
    case TVarType::Empty:
        return {};
    case TVarType::Boolean:
        // Empty reads as "" and Booleans as "True" or "False"; an Object falls through to
        // TypeMismatch.
        return m_number != 0 ? "True" : "False";
    case TVarType::Int16:
    case TVarType::Int32:
        return std::to_string(m_number);
    case TVarType::Text:
        return m_text;
    case TVarType::Object:
        break;
    }
    throw EOleSysError(oleerror::TypeMismatch);
}

TAutomationObject& TAutomationValue::dispatch() const {
    if (m_type != TVarType::Object || m_object == nullptr)
        throw EOleError("Variant does not reference an automation object");
    return *m_object;
}

TAutomationValue TAutomationValue::Invoke(std::string_view member, TCallKind kind,
                                          const TArguments& arguments) const {
    // This value holds its reference for the whole call.
    TAutomationObject& object = dispatch();
    TDispId id = 0;
    const THResult resolved = object.GetIdOfName(member, id);
    // An unknown name gets a message naming the member; any other failed lookup is thrown with its
    // code.
    if (resolved == oleerror::UnknownName)
        throw EOleError("Method '" + std::string(member) + "' not supported by automation object");
    if (oleerror::Failed(resolved))
        throw EOleSysError(resolved);

    TAutomationValue result;
    TExceptionInfo exception;
    const THResult invoked = object.Invoke(id, kind, arguments, result, exception);
    // The Exception code means the object filled in exception, so its source and description
    // travel with the error.
    if (invoked == oleerror::Exception)
        throw EOleException(exception);
    if (oleerror::Failed(invoked))
        throw EOleSysError(invoked);
    return result;
}

TAutomationValue TAutomationValue::Call(std::string_view member) const {
    return Invoke(member, ResultKept);
}

void TAutomationValue::Execute(std::string_view member) const {
    Invoke(member, TCallKind::Method);
}

TAutomationValue TAutomationValue::Get(std::string_view member, const TArguments& arguments) const {
    return Invoke(member, TCallKind::PropertyGet, arguments);
}

void TAutomationValue::Put(std::string_view member, const TAutomationValue& value) const {
    Put(member, {}, value);
}

void TAutomationValue::Put(std::string_view member, TArguments arguments,
                           const TAutomationValue& value) const {
    // The value goes after the other arguments, as the last one passed. The arguments are taken by
    // value, so the caller's vector stays unchanged.
    arguments.push_back(value);
    Invoke(member, TCallKind::PropertyPut, arguments);
}

// --- objects and servers ---

void TAutomationObject::Release() noexcept {
    // The object deletes itself when its count reaches zero, so it must have been created with
    // new.
    if (--m_references == 0)
        delete this;
}

THResult TAutomationServerObject::GetIdOfName(std::string_view name, TDispId& id) noexcept {
    // The id is the index of the first member whose name matches without regard to ASCII case. For
    // example, "visible" matching "Visible" at index 2 gives id 2.
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        if (sameName(m_members[i], name)) {
            id = static_cast<TDispId>(i);
            return oleerror::Ok;
        }
    }
    return oleerror::UnknownName;
}

THResult TAutomationServerObject::Invoke(TDispId id, TCallKind kind, const TArguments& arguments,
                                         TAutomationValue& result,
                                         TExceptionInfo& exception) noexcept {
    // A negative id or one past the member list is refused here, before Dispatch sees it.
    if (id < 0 || static_cast<std::size_t>(id) >= m_members.size())
        return oleerror::MemberNotFound;
    // EOleException derives from EOleSysError, so it must be caught first or its source and
    // description would be lost. bad_alloc likewise comes before std::exception. Anything else
    // thrown becomes Unexpected.
    try {
        result = Dispatch(id, kind, arguments);
        return oleerror::Ok;
    } catch (const EOleException& error) {
        exception.source = error.Source();
        exception.description = error.Description();
        exception.code = error.ErrorCode();
        return oleerror::Exception;
    } catch (const EOleSysError& error) {
        return error.ErrorCode();
    } catch (const std::bad_alloc&) {
        return oleerror::OutOfMemory;
    } catch (const std::exception& error) {
        exception.description = error.what();
        return oleerror::Exception;
    } catch (...) {
        return oleerror::Unexpected;
    }
}

void TAutomationServerObject::Expect(TCallKind kind, TCallKind accepted,
                                     const TArguments& arguments, std::size_t count) {
    // The call kind must be one the member accepts, and the argument count must match exactly.
    if (!Includes(kind, accepted))
        throw EOleSysError(oleerror::MemberNotFound);
    if (arguments.size() != count)
        throw EOleSysError(oleerror::BadParamCount);
}

EOleException::EOleException(const std::string& description, std::string source)
    : EOleException(TExceptionInfo{std::move(source), description, oleerror::Exception}) {}

EOleException::EOleException(const TExceptionInfo& info)
    : EOleSysError(info.code, exceptionMessage(info))
    , m_source(info.source)
    , m_description(info.description) {}

void RegisterAutomationServer(const std::string& progId, TAutomationFactory factory) {
    // Registering the same ProgID again, in any ASCII case, replaces the earlier factory.
    servers()[lowerCase(progId)] = std::move(factory);
}

void UnregisterAutomationServer(const std::string& progId) {
    servers().erase(lowerCase(progId));
}

TAutomationValue CreateOleObject(const std::string& progId) {
    const auto failure = [&](THResult code, const std::string& text) {
        // Every error thrown here carries the ProgID, quoted, after its message.
        return EOleSysError(code, text + ", ProgID: \"" + progId + "\"");
    };
    const auto found = servers().find(lowerCase(progId));
    if (found == servers().end())
        throw failure(oleerror::ClassString, OleErrorMessage(oleerror::ClassString));
    // A copy: the factory may register servers itself.
    const TAutomationFactory factory = found->second;
    TAutomationValue object;
    // A factory's EOleSysError keeps its code and bad_alloc maps to OutOfMemory. Any other
    // std::exception becomes Fail, and exceptions of other types pass through unchanged.
    try {
        object = factory();
    } catch (const EOleSysError& error) {
        throw failure(error.ErrorCode(), error.what());
    } catch (const std::bad_alloc&) {
        throw failure(oleerror::OutOfMemory, OleErrorMessage(oleerror::OutOfMemory));
    } catch (const std::exception& error) {
        throw failure(oleerror::Fail, error.what());
    }
    // A factory that returns no object is reported as NoInterface.
    if (!object.IsObject())
        throw failure(oleerror::NoInterface, OleErrorMessage(oleerror::NoInterface));
    return object;
}

} // namespace sumbrook
