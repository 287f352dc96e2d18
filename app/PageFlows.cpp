#include "PageFlows.h"

#include "RunTexts.h"

#include <sys/stat.h>

namespace sumbrook {

TFileDialog ListSaveDialog() {
    TFileDialog dialog;
    dialog.Title = "Save Checksums to File";
    dialog.DefaultExt = "md5";
    dialog.OverwritePrompt = true;
    dialog.PathMustExist = true;
    dialog.Filter = ListFileFilter;
    return dialog;
}

bool ChooseListPath(TPrompts& prompts, TFileDialog& saveDialog) {
    saveDialog.Filter = ListFileFilter;
    // The question is the page's own, so it can say when the file is no checksum list.
    TFileDialog shown = saveDialog;
    shown.OverwritePrompt = false;
    for (;;) {
        if (!prompts.RunSaveDialog(shown))
            return false;
        const std::string& path = shown.FileName;
        struct stat status {};
        const bool exists = ::stat(path.c_str(), &status) == 0;
        if (!exists || !saveDialog.OverwritePrompt ||
            prompts.ConfirmReplace(shown.Title, ReplaceQuestion(path)))
            break;
    }
    saveDialog.FileName = shown.FileName;
    return true;
}

} // namespace sumbrook
