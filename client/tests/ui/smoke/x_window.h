#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

// A top-level window of the X display as the X server sees it.
struct XWindowInfo {
    quint32 id = 0;
    QString title;
    QRect geometry;
    bool viewable = false;
    // Fully transparent (_NET_WM_WINDOW_OPACITY 0): a compositing window manager shows nothing.
    bool transparent = false;
    std::optional<QSize> minimumSize;
};

// Reads the X server's top-level windows directly, so the program's own view of its window
// is not what gets checked.
class XDisplay {
  public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool connected() const;
    // The first top-level window with this title.
    std::optional<XWindowInfo> find(const QString& title);
    // Asks the window to close, as a window manager's close button does.
    void close(quint32 window);
    // Where a window of this program (its WM_CLASS, letter case aside) shows embedded in
    // another one, as a tray icon in the tray; screen coordinates.
    std::optional<QRect> embedded(const QString& program);

  private:
    struct Connection;
    Connection* _c;
};
