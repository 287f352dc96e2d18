#include "RunFixture.h"

#include "lists/CreationRun.h"
#include "lists/VerificationRun.h"

namespace sumbrook::test {

bool RunTest::Create(const std::string& output) {
    page.prompts.fileNames.push_back(output);
    return page.Run(CreateBtnClick);
}

bool RunTest::Verify(const std::string& path) {
    page.prompts.fileNames.push_back(path);
    return page.Run(VerifyBtnClick);
}

} // namespace sumbrook::test
