// Draws the cells of an .xlsx workbook as a spreadsheet application shows them, for the
// picture in the README: the workbook is read back with python3-openpyxl (values, bold, font
// and fill colours, vertical alignment, column widths, the first row's fill) and painted with
// Qt, Liberation Sans standing in for Calibri.
//
// Not part of the build. Build and run:
//   g++ -std=c++20 -fPIC docs/RenderWorkbook.cpp -o /tmp/render-workbook \
//       $(pkg-config --cflags --libs Qt6Gui)
//   QT_QPA_PLATFORM=offscreen /tmp/render-workbook WORKBOOK.xlsx docs/exported-workbook.png
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <cmath>
#include <cstdio>

namespace {

// Prints one JSON object: the active sheet's title and max_row; every cell keyed by coordinate
// such as "B3", with its colours as ARGB text or null when not plain RGB; only the columns with a
// custom width; and row 1's fill only when the row has its own solid format.
constexpr const char* DumpScript = R"(
import json, sys, openpyxl
from openpyxl.utils import get_column_letter
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.active
def rgb(colour):
    return colour.rgb if colour is not None and colour.type == 'rgb' else None
cells = {}
for row in sheet.iter_rows():
    for cell in row:
        fill = cell.fill.fgColor.rgb if cell.fill.patternType == 'solid' else None
        cells[cell.coordinate] = {'value': cell.value, 'bold': bool(cell.font.b),
                                  'font': rgb(cell.font.color), 'fill': fill,
                                  'vertical': cell.alignment.vertical}
columns = {letter: d.width for letter, d in sheet.column_dimensions.items() if d.customWidth}
row1 = sheet.row_dimensions[1]
row1Fill = row1.fill.fgColor.rgb if row1.customFormat and row1.fill.patternType == 'solid' else None
print(json.dumps({'title': sheet.title, 'maxRow': sheet.max_row, 'cells': cells,
                  'columns': columns, 'row1Fill': row1Fill}))
)";

constexpr int ShownColumns = 6;
constexpr int RowHeight = 20;
constexpr int HeaderHeight = 22;
constexpr int RowNumberWidth = 36;
constexpr int TabHeight = 26;

// Takes the eight-digit ARGB text openpyxl gives and drops the alpha, so "FF112233" becomes
// "#112233". Null, a missing value or any other length yields the fallback.
QColor colourOf(const QJsonValue& argb, QColor otherwise) {
    const QString text = argb.toString();
    return text.size() == 8 ? QColor("#" + text.mid(2)) : otherwise;
}

// A width in characters as the file keeps it (padding included) to pixels.
int columnPixels(double width) {
    return static_cast<int>(std::floor(width * 7.0 + 0.5));
}

// Only single letters, so columns 1 to 26; the six shown are A to F.
QString letter(int column) {
    return QString(QChar('A' + column - 1));
}

} // namespace

int main(int argc, char** argv) {
    // Made before anything else because fonts and text drawing need a GUI application;
    // QT_QPA_PLATFORM=offscreen lets it run with no display.
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: render-workbook WORKBOOK.xlsx OUT.png\n");
        return 2;
    }
    QProcess python;
    python.start("/usr/bin/python3", {"-c", DumpScript, argv[1]});
    // Waits with no time limit. When python fails, stdout is empty, the object parses as empty,
    // maxRow reads 0, and the picture shows two blank rows.
    python.waitForFinished(-1);
    const QJsonObject book = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    const QJsonObject cells = book["cells"].toObject();
    const QJsonObject widths = book["columns"].toObject();
    // At most 12 rows of the sheet, plus two empty ones below: maxRow 30 gives 14 rows, maxRow 5
    // gives 7.
    const int rows = std::min(book["maxRow"].toInt(), 12) + 2;

    // left[c] is the x of column c's right edge and left[0] the row numbers' edge, so left has
    // ShownColumns + 1 entries. A column with no custom width takes 9.140625, which is
    // floor(64.48) = 64 pixels.
    std::vector<int> left{RowNumberWidth};
    for (int c = 1; c <= ShownColumns; ++c)
        left.push_back(left.back() + columnPixels(widths.contains(letter(c))
                                                      ? widths[letter(c)].toDouble()
                                                      : 9.140625));
    // One pixel more, so the last grid line, drawn at x = left.back(), lies inside the image.
    const int width = left.back() + 1;
    const int height = HeaderHeight + rows * RowHeight + TabHeight;

    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font("Liberation Sans");
    font.setPixelSize(12); // Liberation Sans runs about a tenth wider than Calibri
    QFont bold = font;
    bold.setBold(true);
    const QColor grid(0xD4, 0xD4, 0xD4);
    const QColor chrome(0xF0, 0xF0, 0xF0);

    // Column letters and row numbers.
    painter.fillRect(0, 0, width, HeaderHeight, chrome);
    // The row-number strip runs from the top through the header and every row, but not through the
    // tab.
    painter.fillRect(0, 0, RowNumberWidth, HeaderHeight + rows * RowHeight, chrome);
    painter.setFont(font);
    painter.setPen(QColor(0x44, 0x44, 0x44));
    for (int c = 1; c <= ShownColumns; ++c)
        painter.drawText(QRect(left[c - 1], 0, left[c] - left[c - 1], HeaderHeight),
                         Qt::AlignCenter, letter(c));
    for (int r = 1; r <= rows; ++r)
        painter.drawText(QRect(0, HeaderHeight + (r - 1) * RowHeight, RowNumberWidth, RowHeight),
                         Qt::AlignCenter, QString::number(r));

    // Fills first, then the grid, then the texts, which run on over empty neighbours.
    for (int r = 1; r <= rows; ++r) {
        const int top = HeaderHeight + (r - 1) * RowHeight;
        // Row 1's own fill goes down first across the whole row, so a cell's fill painted after it
        // stays on top.
        if (r == 1 && !book["row1Fill"].isNull())
            painter.fillRect(RowNumberWidth, top, width - RowNumberWidth, RowHeight,
                             colourOf(book["row1Fill"], Qt::white));
        for (int c = 1; c <= ShownColumns; ++c) {
            const QJsonObject cell = cells[letter(c) + QString::number(r)].toObject();
            // Both checks are needed: a cell missing from the dump yields an undefined value,
            // which isNull does not report.
            if (!cell["fill"].isNull() && cell.contains("fill"))
                painter.fillRect(left[c - 1], top, left[c] - left[c - 1], RowHeight,
                                 colourOf(cell["fill"], Qt::white));
        }
    }
    painter.setPen(grid);
    for (int r = 0; r <= rows; ++r)
        painter.drawLine(0, HeaderHeight + r * RowHeight, width, HeaderHeight + r * RowHeight);
    for (int c = 0; c <= ShownColumns; ++c)
        painter.drawLine(left[c], 0, left[c], HeaderHeight + rows * RowHeight);
    painter.drawLine(0, HeaderHeight, width, HeaderHeight);

    for (int r = 1; r <= rows; ++r) {
        const int top = HeaderHeight + (r - 1) * RowHeight;
        for (int c = 1; c <= ShownColumns; ++c) {
            const QJsonObject cell = cells[letter(c) + QString::number(r)].toObject();
            // Only string values are drawn: toString gives an empty string for numbers, null and
            // missing cells, and these are skipped.
            const QString text = cell["value"].toString();
            if (text.isEmpty())
                continue;
            int right = c;
            // Text runs right only over neighbours the dump lists with a null value; a neighbour
            // absent from the dump is undefined, not null, and stops it. With text in A1, B1 and
            // C1 null and D1 set, right is 3 and the text may fill A1 to C1.
            while (right < ShownColumns &&
                   cells[letter(right + 1) + QString::number(r)].toObject()["value"].isNull())
                ++right;
            painter.setFont(cell["bold"].toBool() ? bold : font);
            painter.setPen(colourOf(cell["font"], Qt::black));
            const Qt::Alignment vertical =
                cell["vertical"].toString() == "center" ? Qt::AlignVCenter : Qt::AlignBottom;
            // Inset 3 pixels on the left and 1 on the right of the spanned columns; bottom-aligned
            // text is raised 2 pixels off the grid line.
            painter.drawText(QRect(left[c - 1] + 3, top, left[right] - left[c - 1] - 4,
                                   RowHeight - (vertical == Qt::AlignBottom ? 2 : 0)),
                             Qt::AlignLeft | vertical, text);
        }
    }

    // The sheet's tab.
    const int tabTop = HeaderHeight + rows * RowHeight;
    painter.fillRect(0, tabTop, width, TabHeight, chrome);
    painter.setFont(bold);
    // The title's width plus 12 pixels on each side, since the text is centred.
    const int tabWidth = QFontMetrics(bold).horizontalAdvance(book["title"].toString()) + 24;
    // Four pixels shorter than the strip, so chrome shows below the tab; the line beneath is drawn
    // on the tab's last white row.
    painter.fillRect(RowNumberWidth, tabTop, tabWidth, TabHeight - 4, Qt::white);
    painter.setPen(QColor(0x21, 0x73, 0x46));
    painter.drawLine(RowNumberWidth, tabTop + TabHeight - 5, RowNumberWidth + tabWidth,
                     tabTop + TabHeight - 5);
    painter.drawText(QRect(RowNumberWidth, tabTop, tabWidth, TabHeight - 4), Qt::AlignCenter,
                     book["title"].toString());
    painter.end();
    // Exits 0 when the PNG is saved, 1 when saving fails, and 2 on wrong arguments.
    return image.save(argv[2]) ? 0 : 1;
}
