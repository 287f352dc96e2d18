// The settings of a file open or save dialog, kept between uses as the window's dialog
// components keep them, and the filter strings "text|mask|text|mask" they are given.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

namespace sumbrook {

struct TFilterChoice {
    std::string text;
    std::vector<std::string> patterns; // the mask split at ";"
};

// "text|mask|text|mask" → its choices. A trailing text without a mask gets an empty one.
std::vector<TFilterChoice> ParseFilter(std::string_view filter);

struct TFileDialog {
    std::string Title;
    std::string Filter;
    std::string FileName;
    // Without the dot ("md5"); added to a name typed without an extension under a choice that
    // names no single extension.
    std::string DefaultExt;
    std::string InitialDir;
    bool OverwritePrompt = false;
    bool PathMustExist = false;
};

// The name as the platform's own dialogs complete it: a name without an extension takes the
// extension of the chosen filter where that is one plain "*.ext", else the default extension.
std::string CompleteFileName(const std::string& name, const TFileDialog& dialog, int chosenFilter);

// Qt's name filters for a filter string: the shown text, then its patterns in parentheses
// ("*.*" as "*", so names without a dot match too), which the dialog hides.
QStringList QtNameFilters(const std::string& filter);

// A path a dialog gives, as the file system's bytes.
std::string PathBytes(const QString& text);

// The caption of plain messages and error reports: the application's title.
QString ApplicationTitle();

} // namespace sumbrook
