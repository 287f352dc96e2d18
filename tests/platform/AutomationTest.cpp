// The late-bound automation layer: counted references, typed arguments and call kinds, the
// name resolved before the call, the registry of servers, and the text of every failure.
#include "platform/Automation.h"

#include "platform/ErrorReport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <new>

namespace sumbrook {
namespace {

// Shared by the probes to record each call in order and to count the probes still alive; the
// constructor raises alive and the destructor lowers it.
struct Journal {
    std::vector<std::string> calls;
    int alive = 0;
};

// Turns a value into a type tag and content for the journal; Boolean and integer values print
// Bits, so true is written as bool:-1.
std::string describe(const TAutomationValue& value) {
    switch (value.Type()) {
    case TVarType::Empty:
        return "empty";
    case TVarType::Boolean:
        return "bool:" + std::to_string(value.Bits());
    case TVarType::Int16:
        return "i2:" + std::to_string(value.Bits());
    case TVarType::Int32:
        return "i4:" + std::to_string(value.Bits());
    case TVarType::Text:
        return "text:" + value.TextValue();
    case TVarType::Object:
        return "object";
    }
    // Reached only for a type that none of the cases above names.
    return "?";
}

// An object that writes down every resolution and invocation and answers as it is told.
class Probe final : public TAutomationObject {
public:
    explicit Probe(Journal& journal)
        : m_journal(journal) {
        ++m_journal.alive;
    }
    ~Probe() override { --m_journal.alive; }

    THResult resolveAnswer = oleerror::Ok;
    THResult invokeAnswer = oleerror::Ok;
    TExceptionInfo exception;
    TAutomationValue result;

    // Records the name and always gives id 7, but returns resolveAnswer, so a test can make the
    // lookup fail.
    THResult GetIdOfName(std::string_view name, TDispId& id) noexcept override {
        m_journal.calls.push_back("resolve " + std::string(name));
        id = 7;
        return resolveAnswer;
    }
    // Records the id, the call kind and every argument in order, then copies the preset result and
    // exception info out and returns invokeAnswer.
    THResult Invoke(TDispId id, TCallKind kind, const TArguments& arguments, TAutomationValue& out,
                    TExceptionInfo& info) noexcept override {
        std::string call = "invoke " + std::to_string(id) + " " + test::KindName(kind) + " (";
        for (std::size_t i = 0; i < arguments.size(); ++i)
            call += (i ? ", " : "") + describe(arguments[i]);
        m_journal.calls.push_back(call + ")");
        out = result;
        info = exception;
        return invokeAnswer;
    }

private:
    // Held by reference, so the journal must outlive every probe that writes to it.
    Journal& m_journal;
};

// A value holding a new probe, and the probe.
std::pair<TAutomationValue, Probe*> makeProbe(Journal& journal) {
    // The raw pointer stays usable only while some value still holds the object.
    TAutomationValue value = MakeAutomationObject<Probe>(journal);
    return {value, static_cast<Probe*>(value.ObjectValue())};
}

// Returns the text of an EOleError thrown by work, or the marker string if nothing is thrown; any
// other exception passes through.
std::string failureOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const EOleError& error) {
        return error.what();
    }
    return "(no automation error)";
}

TEST(Automation, ValuesCarryTheirTypesAndTrueHasAllBitsSet) {
    EXPECT_EQ(TAutomationValue::Boolean(true).Type(), TVarType::Boolean);
    // Cast to 16 unsigned bits, so -1 shows as 0xFFFF, all bits set.
    EXPECT_EQ(static_cast<std::uint16_t>(TAutomationValue::Boolean(true).Bits()), 0xFFFF);
    EXPECT_EQ(TAutomationValue::Boolean(false).Bits(), 0);
    EXPECT_EQ(TAutomationValue::Int16(-4108).Type(), TVarType::Int16);
    EXPECT_EQ(TAutomationValue::Int16(-4108).Bits(), -4108);
    EXPECT_EQ(TAutomationValue::Int32(8388608).Type(), TVarType::Int32);
    EXPECT_EQ(TAutomationValue::Text("A1:E1").TextValue(), "A1:E1");
    EXPECT_EQ(TAutomationValue().Type(), TVarType::Empty);
    // A null object gives an Empty value, not an object.
    EXPECT_EQ(TAutomationValue::Object(nullptr).Type(), TVarType::Empty);
}

TEST(Automation, AServerTakesArgumentsConvertedOrFailsWithTypeMismatch) {
    EXPECT_EQ(TAutomationValue::Int16(12).AsInt32(), 12);
    // True converts to -1, in line with all bits being set.
    EXPECT_EQ(TAutomationValue::Boolean(true).AsInt32(), -1);
    EXPECT_TRUE(TAutomationValue::Int32(2).AsBoolean());
    EXPECT_EQ(TAutomationValue::Int32(-5).AsText(), "-5");
    EXPECT_EQ(TAutomationValue::Boolean(false).AsText(), "False");
    // Text is not converted to a number, even when it reads as one.
    EXPECT_EQ(failureOf([] { TAutomationValue::Text("12").AsInt32(); }), "Type mismatch");
    EXPECT_EQ(failureOf([] { TAutomationValue().AsBoolean(); }), "Type mismatch");
}

TEST(Automation, AnObjectGoesWhenItsLastReferenceIsReleased) {
    Journal journal;
    {
        auto [value, probe] = makeProbe(journal);
        EXPECT_EQ(journal.alive, 1);
        // The copy holds a second reference; the move leaves value Empty, so the assignments that
        // follow do not touch the probe.
        TAutomationValue copy = value;
        TAutomationValue moved = std::move(value);
        EXPECT_EQ(value.Type(), TVarType::Empty);
        value = TAutomationValue::Int32(1);
        EXPECT_EQ(journal.alive, 1);
        moved = TAutomationValue();
        // moved has been cleared, but copy still holds the probe, so it is still alive until the
        // scope ends.
        EXPECT_EQ(journal.alive, 1);
        EXPECT_EQ(copy.ObjectValue(), probe);
    }
    EXPECT_EQ(journal.alive, 0);
}

TEST(Automation, EveryCallNamesItsMemberGivesItsKindAndPutsTheValueLast) {
    Journal journal;
    auto [object, probe] = makeProbe(journal);
    probe->result = TAutomationValue::Int32(5);
    // The index arguments 2 and 1 come first and the value put comes last, as the journal shows.
    object.Put("Cells", {TAutomationValue::Int32(2), TAutomationValue::Int32(1)},
               TAutomationValue::Text("File OK"));
    object.Put("Visible", TAutomationValue::Boolean(true));
    // Call invokes with the method|get kind and returns the preset result 5.
    EXPECT_EQ(object.Call("Workbooks").Bits(), 5);
    object.Execute("AutoFit");
    object.Get("Range", {TAutomationValue::Text("A1:E1")});
    object.Invoke("VerticalAlignment", TCallKind::PropertyPut, {TAutomationValue::Int16(-4108)});
    EXPECT_EQ(journal.calls, (std::vector<std::string>{
                                 "resolve Cells",
                                 "invoke 7 put (i4:2, i4:1, text:File OK)",
                                 "resolve Visible",
                                 "invoke 7 put (bool:-1)",
                                 "resolve Workbooks",
                                 "invoke 7 method|get ()",
                                 "resolve AutoFit",
                                 "invoke 7 method ()",
                                 "resolve Range",
                                 "invoke 7 get (text:A1:E1)",
                                 "resolve VerticalAlignment",
                                 "invoke 7 put (i2:-4108)",
                             }));
}

TEST(Automation, AnUnknownMemberFailsBeforeAnythingIsInvoked) {
    Journal journal;
    auto [object, probe] = makeProbe(journal);
    // The lookup fails with UnknownName, so the error quotes the misspelt name and Invoke is never
    // reached.
    probe->resolveAnswer = oleerror::UnknownName;
    EXPECT_EQ(failureOf([&] { object.Put("Visibel", TAutomationValue::Boolean(true)); }),
              "Method 'Visibel' not supported by automation object");
    EXPECT_EQ(journal.calls, std::vector<std::string>{"resolve Visibel"});
}

TEST(Automation, ACallOnAValueThatHoldsNoObjectFails) {
    Journal journal;
    auto [object, probe] = makeProbe(journal);
    probe->result = TAutomationValue::Int32(3); // a chain step that gives no object
    // The last value is the Int32 3 that Call("Font") returns, not an object.
    for (const TAutomationValue& value :
         {TAutomationValue(), TAutomationValue::Int32(1), TAutomationValue::Text("x"),
          TAutomationValue::Boolean(true), object.Call("Font")}) {
        EXPECT_EQ(failureOf([&] { value.Put("Bold", TAutomationValue::Boolean(true)); }),
                  "Variant does not reference an automation object")
            << describe(value);
    }
    // Those two calls are resolve Font and its invoke; each Put fails before any name is resolved.
    EXPECT_EQ(journal.calls.size(), 2u); // only the call that made the last value
}

TEST(Automation, AServersDescriptionLosesTrailingBlanksControlCharactersAndFullStops) {
    struct Case {
        const char* description;
        const char* message;
    };
    // From the end, blanks, control characters such as \x7f, and full stops are removed again and
    // again; those inside the text stay, and a description that is empty or fully removed becomes
    // "Exception occurred".
    for (const Case& c : {
             Case{"The sheet is locked.", "The sheet is locked"},
             Case{"Trailing blanks \t\r\n", "Trailing blanks"},
             Case{"Stops and blanks... . \x7f", "Stops and blanks"},
             Case{"Inner. Stops\tstay!", "Inner. Stops\tstay!"},
             Case{"Ends with a bracket (x)", "Ends with a bracket (x)"},
             Case{"", "Exception occurred"},
             Case{" .. \r\n", "Exception occurred"},
         }) {
        Journal journal;
        auto [object, probe] = makeProbe(journal);
        probe->invokeAnswer = oleerror::Exception;
        probe->exception.description = c.description;
        EXPECT_EQ(failureOf([&] { object.Execute("AutoFit"); }), c.message) << c.description;
    }
    // The report puts one full stop back where the text ends in a letter or digit.
    EXPECT_EQ(ErrorReportText("The sheet is locked"), "The sheet is locked.");
}

TEST(Automation, AFailureCodeReadsAsOurDescriptionOrAsOleErrorWithItsHexDigits) {
    struct Case {
        THResult code;
        const char* message;
    };
    // Known codes read as fixed text; any other code reads as "OLE error" and its eight lower-case
    // hex digits.
    for (const Case& c : {
             Case{oleerror::MemberNotFound, "Member not found"},
             Case{oleerror::TypeMismatch, "Type mismatch"},
             Case{oleerror::BadParamCount, "Invalid number of parameters"},
             Case{oleerror::Disconnected, "The object invoked has disconnected from its clients"},
             Case{0x8004BEEF, "OLE error 8004beef"},
             Case{0x80000000, "OLE error 80000000"},
         }) {
        Journal journal;
        auto [object, probe] = makeProbe(journal);
        probe->invokeAnswer = c.code;
        EXPECT_EQ(failureOf([&] { object.Call("Workbooks"); }), c.message);
        // The same when the name cannot be resolved for any reason but an unknown name.
        probe->resolveAnswer = c.code;
        EXPECT_EQ(failureOf([&] { object.Call("Workbooks"); }), c.message);
    }
}

TEST(Automation, CreatesObjectsThroughTheRegistryOfServers) {
    Journal journal;
    RegisterAutomationServer("Test.Probe", [&] { return MakeAutomationObject<Probe>(journal); });
    {
        // The ProgID is found without regard to case.
        const TAutomationValue made = CreateOleObject("test.PROBE");
        EXPECT_TRUE(made.IsObject());
        EXPECT_EQ(journal.alive, 1);
    }
    EXPECT_EQ(journal.alive, 0);
    // After unregistering, creation fails with the Invalid class string message.
    UnregisterAutomationServer("Test.Probe");
    EXPECT_EQ(failureOf([] { CreateOleObject("Test.Probe"); }),
              "Invalid class string, ProgID: \"Test.Probe\"");
}

TEST(Automation, AServerThatRefusesFailsCreationWithItsTextAndTheProgId) {
    struct Case {
        const char* name;
        TAutomationFactory factory;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"text",
         []() -> TAutomationValue {
             // The factory's own text is kept, and the ProgID is added after it.
             throw EOleSysError(oleerror::ClassNotRegistered, "No application here");
         },
         "No application here, ProgID: \"Test.Refuses\""},
        {"code", []() -> TAutomationValue { throw EOleSysError(oleerror::ServerExecFailure); },
         "Server execution failed, ProgID: \"Test.Refuses\""},
        {"no object", [] { return TAutomationValue::Int32(1); },
         "No such interface supported, ProgID: \"Test.Refuses\""},
    };
    for (const Case& c : cases) {
        // Each case registers a new factory under the same name as the case before.
        RegisterAutomationServer("Test.Refuses", c.factory);
        EXPECT_EQ(failureOf([] { CreateOleObject("Test.Refuses"); }), c.message) << c.name;
    }
    UnregisterAutomationServer("Test.Refuses");
}

// A server object written with the layer's helper.
class Helped final : public TAutomationServerObject {
public:
    Helped()
        : TAutomationServerObject(Members) {}

private:
    // Dispatch gets a name's position in this array as its member number: 0 for Visible, up to 4
    // for Crash.
    static constexpr std::string_view Members[] = {"Visible", "Explode", "Refuse", "Starve",
                                                   "Crash"};
    TAutomationValue Dispatch(int member, TCallKind kind, const TArguments& arguments) override {
        switch (member) {
        case 0:
            // The wrong kind fails as Member not found, and a wrong number of arguments fails as
            // Invalid number of parameters, as the test below shows.
            Expect(kind, TCallKind::PropertyPut, arguments, 1);
            return {};
        case 1:
            // The text reaches the caller with its trailing blanks and full stop removed.
            throw EOleException("It blew up. \r\n");
        case 2:
            throw EOleSysError(oleerror::Disconnected);
        case 3:
            // Lack of memory becomes the system's not-enough-memory message.
            throw std::bad_alloc();
        default:
            // Any other std::exception gives its what() text, trimmed in the same way.
            throw std::runtime_error("Plain failure.");
        }
    }
};

TEST(Automation, TheServerHelperMatchesNamesWithoutCaseAndTurnsFailuresIntoErrors) {
    const TAutomationValue object = MakeAutomationObject<Helped>();
    // VISIBLE finds Visible because names are matched without regard to case.
    object.Put("VISIBLE", TAutomationValue::Boolean(true));
    EXPECT_EQ(failureOf([&] { object.Call("Visible"); }), "Member not found");
    EXPECT_EQ(failureOf([&] {
                  object.Put("Visible", {TAutomationValue::Int32(1)},
                             TAutomationValue::Boolean(true));
              }),
              "Invalid number of parameters");
    EXPECT_EQ(failureOf([&] { object.Execute("Explode"); }), "It blew up");
    EXPECT_EQ(failureOf([&] { object.Execute("Refuse"); }),
              "The object invoked has disconnected from its clients");
    EXPECT_EQ(failureOf([&] { object.Execute("Starve"); }),
              "Not enough memory is available to complete this operation");
    EXPECT_EQ(failureOf([&] { object.Execute("Crash"); }), "Plain failure");
    EXPECT_EQ(failureOf([&] { object.Execute("Nothing"); }),
              "Method 'Nothing' not supported by automation object");
}

} // namespace
} // namespace sumbrook
