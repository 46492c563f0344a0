#pragma once

#include <QPoint>
#include <QSize>

class QWindow;

// What the program does differently on each system around its window.
namespace host {

// Prepares the process before the application object exists (on Windows: the parent's console
// for output, COM for this thread) and undoes it when destroyed.
class ProcessSetup {
  public:
    ProcessSetup();
    ~ProcessSetup();
    ProcessSetup(const ProcessSetup&) = delete;
    ProcessSetup& operator=(const ProcessSetup&) = delete;
};

// Places the window at `origin` with `size`, and keeps the user from making it smaller than
// `minimum`, all in logical units. On Windows these are the outer window's (frame and title bar
// included), scaled by the DPI of the monitor at the origin (the minimum by the window's
// present DPI); elsewhere they are the content's, as the toolkit counts them.
void placeWindow(QWindow& window, QPoint origin, QSize size, QSize minimum);

// Hides a shown window from the user while it goes on drawing, or shows it again; so the
// window can be shown, which the scene graph needs before it draws, without a blank moment.
void setConcealed(QWindow& window, bool concealed);

// Keeps the window's title bar in the system's app colours (dark or light) for as long as
// the window lives, following changes of the setting.
void followSystemTitleBar(QWindow& window);

}  // namespace host
