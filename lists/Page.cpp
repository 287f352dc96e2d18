#include "Page.h"

namespace sumbrook {

TPage::TPage() {
    SaveDialog1.Title = "Save Checksums to File";
    SaveDialog1.DefaultExt = "md5";
    SaveDialog1.OverwritePrompt = true;
    SaveDialog1.PathMustExist = true;
    SaveDialog1.Filter = ListFileFilter;
}

} // namespace sumbrook
