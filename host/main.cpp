// The desktop program: prepares the process, opens the main window with the client in it and
// its tray icon, and runs until the window is closed or the tray's menu quits.
#include <QtQml/qqmlextensionplugin.h>

#include <QCoroTask>
#include <QApplication>
#include <QIcon>
#include <QQuickStyle>
#include <cstdio>
#include <cstdlib>

#include "host_platform.h"
#include "host_window.h"

// The client's QML module is linked in.
Q_IMPORT_QML_PLUGIN(NerovaPlugin)

namespace {

QtMessageHandler previousHandler = nullptr;

// While the window is being made, a fatal error of the toolkit (no display, no graphics)
// ends the program with status 1 instead of a crash, before anything is shown.
void fatalEndsWithOne(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        previousHandler(type, context, text);
        return;
    }
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char* argv[]) {
    host::ProcessSetup process;
    previousHandler = qInstallMessageHandler(fatalEndsWithOne);

    // A widgets application: the tray icon's menu and notices are widgets.
    QApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/logo/app_mark.png")));
    // The installed menu entry's name (packaging/): Wayland shells find the icon and name by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.example.nerova"));

    HostWindow host;
    const bool started = QCoro::waitFor(host.start(QCoreApplication::arguments().mid(1)));
    qInstallMessageHandler(previousHandler);
    if (!started) return 1;
    return QApplication::exec();
}
