// The spreadsheet export against a scripted server registered under the programmatic id: the
// exact calls in their order, kinds, argument types and values, every reference released,
// and each failure stopping the export at the failing call with its text reported.
#include "export/ExcelExport.h"

#include "ExportTestSupport.h"
#include "platform/Automation.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace sumbrook {
namespace {

using test::RecordingPage;

// How the scripted server misbehaves. UnknownName fails the name lookup, so the call itself is
// never made. NotAnObject answers with the number 0 where an object is expected. ServerException
// fills in the exception's description and returns oleerror::Exception. Code returns failCode
// unchanged.
enum class TFailure { None, UnknownName, NotAnObject, ServerException, Code };

// What the scripted server writes down, and where it is told to fail.
struct Script {
    explicit Script(std::vector<std::string>& events)
        : events(events) {}

    // Releases are pushed onto the page's own event list, so the tests can see where each release
    // falls relative to "busy off" and the report.
    std::vector<std::string>& events; // shared with the page: the cursor, reports, releases
    std::vector<std::string> calls;
    // For each recorded call, how many Scripted objects were alive just then. The chain test reads
    // this to prove that intermediate objects were already released.
    std::vector<int> aliveAtCall;
    int alive = 0;
    // Counts every object ever made and gives each its number. The first is "Excel#1" and the last
    // in a full run is "EntireColumn#22".
    int made = 0;

    std::string failMember;
    // The nth lookup of failMember fails, counted over every object by the resolved map below.
    int failOccurrence = 1;
    TFailure failure = TFailure::None;
    THResult failCode = 0;
    std::string failDescription;
    // Number of name lookups per member name, bumped in GetIdOfName before any failure check.
    std::map<std::string, int> resolved;

    // Occurrences are counted by lookups, not by calls. So the nth call of a member is the one
    // that fails only when each call looks its name up afresh. The parameterised test assumes
    // exactly this when it counts calls in ExpectedCalls.
    bool failsNow(std::string_view member) const {
        return failure != TFailure::None && member == failMember &&
               resolved.at(std::string(member)) == failOccurrence;
    }
};

// Renders an argument as kind:value with the raw bits as an integer, so true shows as bool:-1. Any
// type outside these four becomes "other", which can never match ExpectedCalls.
std::string describe(const TAutomationValue& value) {
    switch (value.Type()) {
    case TVarType::Boolean:
        return "bool:" + std::to_string(value.Bits());
    case TVarType::Int16:
        return "i2:" + std::to_string(value.Bits());
    case TVarType::Int32:
        return "i4:" + std::to_string(value.Bits());
    case TVarType::Text:
        return "text:\"" + value.TextValue() + "\"";
    default:
        return "other";
    }
}

// Every object answers every member; what a call returns is a new object named after the
// member and numbered in the order objects are made, unless the call is a put or a method
// called for its effect.
class Scripted final : public TAutomationObject {
public:
    // The number comes from the shared counter when the object is constructed. The second object
    // made is therefore "Workbooks#2", whatever asked for it.
    Scripted(Script& script, std::string name)
        : m_script(script)
        , m_name(std::move(name) + "#" + std::to_string(++script.made)) {
        ++m_script.alive;
    }
    // Each release is logged as an event so the tests can check release order and that no object
    // outlives the export.
    ~Scripted() override {
        --m_script.alive;
        m_script.events.push_back("released " + m_name);
    }

    // The lookup is counted even when it then fails. Each lookup appends a new entry, so the id is
    // simply its index, and a name looked up twice gets two valid ids.
    THResult GetIdOfName(std::string_view name, TDispId& id) noexcept override {
        ++m_script.resolved[std::string(name)];
        if (m_script.failsNow(name) && m_script.failure == TFailure::UnknownName)
            return oleerror::UnknownName;
        m_members.emplace_back(name);
        id = static_cast<TDispId>(m_members.size() - 1);
        return oleerror::Ok;
    }

    THResult Invoke(TDispId id, TCallKind kind, const TArguments& arguments,
                    TAutomationValue& result, TExceptionInfo& exception) noexcept override {
        const std::string& member = m_members.at(static_cast<std::size_t>(id));
        // The call is recorded before any failure is applied, so a failing call still shows in
        // calls. Only an UnknownName failure never reaches this point.
        std::string call = m_name + "." + member + " " + test::KindName(kind) + " (";
        for (std::size_t i = 0; i < arguments.size(); ++i)
            call += (i ? ", " : "") + describe(arguments[i]);
        m_script.calls.push_back(call + ")");
        m_script.aliveAtCall.push_back(m_script.alive);

        if (m_script.failsNow(member)) {
            switch (m_script.failure) {
            case TFailure::NotAnObject:
                // Succeeds, but with a non-object result; the export must then report "Variant
                // does not reference an automation object."
                result = TAutomationValue::Int32(0);
                return oleerror::Ok;
            case TFailure::ServerException:
                exception.description = m_script.failDescription;
                return oleerror::Exception;
            case TFailure::Code:
                return m_script.failCode;
            default:
                break;
            }
        }
        // Only gets and kept-result methods produce a new numbered object. Puts and plain methods
        // such as AutoFit leave result empty and use no number, which is why 43 calls make 22
        // objects.
        if (kind == ResultKept || kind == TCallKind::PropertyGet)
            result = MakeAutomationObject<Scripted>(m_script, member);
        return oleerror::Ok;
    }

private:
    Script& m_script;
    std::string m_name;
    std::vector<std::string> m_members;
};

// The calls for the three results below: an OK line, an error among the first two, an OK
// line. Objects are numbered as they are made.
const std::vector<std::string> ExpectedCalls = {
    "Excel#1.Visible put (bool:-1)",
    "Excel#1.Workbooks method|get ()",
    "Workbooks#2.Add method|get ()",
    "Add#3.ActiveSheet method|get ()",
    "Add#3.ActiveSheet method|get ()",
    "ActiveSheet#5.Name put (text:\"Checksums\")",
    "ActiveSheet#4.Cells put (i4:1, i4:1, text:\"STATUS\")",
    "ActiveSheet#4.Cells put (i4:1, i4:2, text:\"FILE\")",
    "ActiveSheet#4.Cells put (i4:1, i4:4, text:\"Number of Files = 3\")",
    // line 0, OK
    "ActiveSheet#4.Cells put (i4:2, i4:1, text:\"File OK\")",
    "ActiveSheet#4.Cells put (i4:2, i4:2, text:\"/data/a.txt\")",
    "ActiveSheet#4.Cells get (i4:2, i4:1)",
    "Cells#6.Font method|get ()",
    "Font#7.Bold put (bool:0)",
    // line 1, an error: highlighted although it is among the first two
    "ActiveSheet#4.Cells put (i4:3, i4:1, text:\"ERROR - File Changed!\")",
    "ActiveSheet#4.Cells put (i4:3, i4:2, text:\"/data/b, =c.txt\")",
    "ActiveSheet#4.Cells get (i4:3, i4:1)",
    "Cells#8.Interior method|get ()",
    "Interior#9.Color put (i4:255)",
    "ActiveSheet#4.Cells get (i4:3, i4:1)",
    "Cells#10.Font method|get ()",
    "Font#11.Bold put (bool:-1)",
    // line 2, OK
    "ActiveSheet#4.Cells put (i4:4, i4:1, text:\"File OK\")",
    "ActiveSheet#4.Cells put (i4:4, i4:2, text:\"/data/d: e\")",
    "ActiveSheet#4.Cells get (i4:4, i4:1)",
    "Cells#12.Font method|get ()",
    "Font#13.Bold put (bool:0)",
    // the heading
    "ActiveSheet#4.Range get (text:\"A1:E1\")",
    "Range#14.Font method|get ()",
    "Font#15.Bold put (bool:-1)",
    "ActiveSheet#4.Range get (text:\"A1:E1\")",
    "Range#16.Font method|get ()",
    "Font#17.Color put (i4:8388608)",
    "ActiveSheet#4.Rows get (i4:1)",
    "Rows#18.Interior method|get ()",
    "Interior#19.Color put (i4:12632256)",
    "ActiveSheet#4.Range get (text:\"A1:E1\")",
    "Range#20.VerticalAlignment put (i2:-4108)",
    "ActiveSheet#4.Range get (text:\"A1:C1\")",
    "Range#21.EntireColumn method|get ()",
    "EntireColumn#22.AutoFit method ()",
    "Excel#1.Visible put (bool:-1)",
    "Excel#1.UserControl put (bool:-1)",
};

class ExcelExport : public testing::Test {
protected:
    void SetUp() override {
        test::ShowResults(page, std::vector<std::string>{"File OK: /data/a.txt",
                                                         "ERROR - File Changed!: /data/b, =c.txt",
                                                         "File OK: /data/d: e"});
        // The factory runs once for each creation, so each test's first object is "Excel#1" with
        // the script's counters at zero.
        RegisterAutomationServer(
            SpreadsheetProgId, [this] { return MakeAutomationObject<Scripted>(script, "Excel"); });
    }
    // Unregistering keeps the scripted server from answering creations in tests outside this
    // fixture.
    void TearDown() override { UnregisterAutomationServer(SpreadsheetProgId); }

    // The events from the cursor's return on: the releases, then the report if any.
    std::vector<std::string> EventsAfterTheCursor() const {
        // With no "busy off" the range starts at end, giving an empty list rather than every
        // event.
        const auto back = std::find(page.events.begin(), page.events.end(), "busy off");
        return {back == page.events.end() ? back : back + 1, page.events.end()};
    }

    RecordingPage page;
    // page is declared first, so its events exist before script binds a reference to them.
    Script script{page.events};
};

TEST_F(ExcelExport, MakesTheCallsInTheirOrderWithTheirKindsTypesAndValues) {
    ASSERT_TRUE(page.Run(PrintToExcel));
    EXPECT_EQ(script.calls, ExpectedCalls);
    // Zero alive means every object made was released, not only the three kept for the whole
    // export.
    EXPECT_EQ(script.alive, 0);
    EXPECT_EQ(page.events.front(), "busy on");
    // The cursor returns first; then the sheet, the workbook and the application go.
    EXPECT_EQ(
        EventsAfterTheCursor(),
        (std::vector<std::string>{"released ActiveSheet#4", "released Add#3", "released Excel#1"}));
    // Each "busy on" was matched by a "busy off".
    EXPECT_EQ(page.busyDepth, 0);
    EXPECT_TRUE(page.scripted.messages.empty());
}

TEST_F(ExcelExport, EveryChainIsReleasedBeforeTheNextCallOnTheSheet) {
    ASSERT_TRUE(page.Run(PrintToExcel));
    ASSERT_EQ(script.aliveAtCall.size(), ExpectedCalls.size());
    // Only the application, the workbook and the sheet outlive their statements.
    for (std::size_t i = 6; i < ExpectedCalls.size(); ++i) {
        if (ExpectedCalls[i].rfind("ActiveSheet#4.", 0) == 0 ||
            ExpectedCalls[i].rfind("Excel#1.", 0) == 0) {
            EXPECT_EQ(script.aliveAtCall[i], 3) << ExpectedCalls[i];
        }
    }
    EXPECT_EQ(script.made, 22);
}

struct FailureCase {
    const char* name;
    const char* member;
    int occurrence;
    TFailure failure;
    THResult code;
    const char* description;
    const char* report;
};

// Lets gtest print the case by its name instead of dumping the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class ExcelExportFailure : public ExcelExport, public testing::WithParamInterface<FailureCase> {};

TEST_P(ExcelExportFailure, StopsAtTheFailingCallReleasesEverythingAndReportsItsText) {
    const FailureCase& c = GetParam();
    script.failMember = c.member;
    script.failOccurrence = c.occurrence;
    script.failure = c.failure;
    script.failCode = c.code;
    script.failDescription = c.description;

    EXPECT_FALSE(page.Run(PrintToExcel));
    EXPECT_EQ(page.errorReports, std::vector<std::string>{c.report});

    // The calls up to the failing one, and nothing after it: nothing made is undone.
    std::size_t made = 0;
    int seen = 0;
    while (made < ExpectedCalls.size()) {
        const std::string& call = ExpectedCalls[made];
        const std::size_t dot = call.find('.');
        // Compares the text after the first dot with the member name plus a space. A longer member
        // sharing the same start cannot match, and dots inside later arguments are never reached.
        const bool isMember = call.compare(dot + 1, std::string(c.member).size() + 1,
                                           std::string(c.member) + " ") == 0;
        if (isMember && ++seen == c.occurrence)
            break;
        ++made;
    }
    // An UnknownName failure ends the export at the lookup, so the failing call is absent from
    // calls.
    if (c.failure != TFailure::UnknownName)
        ++made; // the failing call was made
    EXPECT_EQ(script.calls,
              std::vector<std::string>(ExpectedCalls.begin(),
                                       ExpectedCalls.begin() + static_cast<long>(made)));
    EXPECT_EQ(script.alive, 0);
    EXPECT_EQ(page.busyDepth, 0);
    // The normal cursor is back before the report.
    ASSERT_FALSE(page.events.empty());
    EXPECT_EQ(page.events.back(), std::string("report: ") + c.report);
    EXPECT_NE(std::find(page.events.begin(), page.events.end(), "busy off"), page.events.end());
}

// Reports are the description with trailing white space removed and a final run of dots cut to
// one. "cell...  \r\n" becomes "cell." A text ending in a bracket gets no dot added. A code with
// no description shows as "OLE error" plus lowercase hex.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExcelExportFailure,
    testing::Values(FailureCase{"UnknownMemberWorkbooks", "Workbooks", 1, TFailure::UnknownName, 0,
                                "", "Method 'Workbooks' not supported by automation object."},
                    FailureCase{"UnknownMemberAutoFit", "AutoFit", 1, TFailure::UnknownName, 0, "",
                                "Method 'AutoFit' not supported by automation object."},
                    FailureCase{"AddGivesNoObject", "Add", 1, TFailure::NotAnObject, 0, "",
                                "Variant does not reference an automation object."},
                    FailureCase{"SecondFontGivesNoObject", "Font", 2, TFailure::NotAnObject, 0, "",
                                "Variant does not reference an automation object."},
                    FailureCase{"ServerExceptionOnBold", "Bold", 2, TFailure::ServerException, 0,
                                "Cannot change the font of a locked cell...  \r\n",
                                "Cannot change the font of a locked cell."},
                    FailureCase{"ServerExceptionEndingInABracket", "Name", 1,
                                TFailure::ServerException, 0, "Sheet name taken (Checksums)\t",
                                "Sheet name taken (Checksums)"},
                    FailureCase{"DescribedCodeOnUserControl", "UserControl", 1, TFailure::Code,
                                oleerror::Disconnected, "",
                                "The object invoked has disconnected from its clients."},
                    FailureCase{"UndescribedCodeOnRange", "Range", 3, TFailure::Code, 0x800A03EC,
                                "", "OLE error 800a03ec."},
                    FailureCase{"TypeMismatchOnCells", "Cells", 4, TFailure::Code,
                                oleerror::TypeMismatch, "", "Type mismatch."}));

TEST_F(ExcelExport, ACreationFailureNamesTheProgIdAndMakesNoCall) {
    struct Case {
        TAutomationFactory factory;
        const char* report;
    };
    // A null factory unregisters the id, giving "Invalid class string". The throwing factory's
    // error text is reported with the ProgID appended.
    const std::vector<Case> cases = {
        {nullptr, "Invalid class string, ProgID: \"Excel.Application\""},
        {[]() -> TAutomationValue { throw EOleSysError(oleerror::ServerExecFailure); },
         "Server execution failed, ProgID: \"Excel.Application\""},
    };
    for (const Case& c : cases) {
        // A fresh page for each case keeps the previous case's events out of the exact comparison
        // below.
        RecordingPage fresh;
        test::ShowResults(fresh, std::vector<std::string>{"File OK: /a"});
        if (c.factory)
            RegisterAutomationServer(SpreadsheetProgId, c.factory);
        else
            UnregisterAutomationServer(SpreadsheetProgId);
        EXPECT_FALSE(fresh.Run(PrintToExcel));
        EXPECT_EQ(fresh.errorReports, std::vector<std::string>{c.report});
        // The cursor is set and restored even though no object was ever made.
        EXPECT_EQ(fresh.events, (std::vector<std::string>{"busy on", "busy off",
                                                          std::string("report: ") + c.report}));
    }
    // The fixture's scripted server is replaced before any creation, so it never sees a call.
    EXPECT_TRUE(script.calls.empty());
}

} // namespace
} // namespace sumbrook
