// Saves a picture of the console after a click on English, to check by eye
// that every language-dependent caption has switched:
//   QT_QPA_PLATFORM=offscreen console_text_english_screenshot docs/screenshots/console-en.png
// The console runs against the scripted device fake (no port opens).
#include <QApplication>
#include <QPixmap>
#include <cstdio>

#include "console_harness.h"
#include "control_ids.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
        return 2;
    }
    tarkel::test::ConsoleHarness console;
    console.click(tarkel::ids::kEnglish);
    console.dialog().AppendLog(QStringLiteral("ADDRESS: 0 RESET SUCCESS, VERSION: V1.0"));
    QCoreApplication::processEvents();
    if (!console.dialog().grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
