// Short desktop notices of the main window, such as "a new foot pedal was
// detected". LDesktopNotifier sends a notice to the desktop's notification
// service (platform/notify) when the service is there and the program has
// registered with it; otherwise it shows the program's own bubble: a small
// window of 350 x 130 points at the top right of the main screen (20 points
// from its right edge, below the desktop's panels) with an icon, a caption
// and a text, which goes away after 15 seconds or at the next mouse press in
// the program (presses in other programs are not seen here).
//
// The caption is the notice's title and the text its body, in the bubble as
// on the desktop; a notice without a caption shows its text. Caption and
// text reach the service only as message arguments.
//
// A click on the notice, on the bubble or on the desktop's notice, runs the
// owner's click handler once, after the press has been handled (so that the
// handler may open a modal window); a press elsewhere only dismisses the
// bubble, and a desktop notice closed unclicked runs nothing.
//
// Main thread only.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "ui/controls/prompts/dismiss_watch.h"

namespace vd::notify {
class DesktopNoticeWatch;
}

// The bubble's view: a light grey rounded body with the icon, the caption
// (bold) and the text below it; nothing without a text.
class LNotifyBubbleView : public QWidget {
public:
    explicit LNotifyBubbleView(QWidget* parent);

    void SetText(const QString& text, const QString& caption);
    void SetIcon(int iconId);
    const QString& Text() const { return m_text; }
    const QString& Caption() const { return m_caption; }
    bool HasIcon() const { return !m_icon.isNull(); }
    // 350 x 130 with a text, else 0 x 0.
    QSize GetSize() const;
    // Where the parts go (points, y downwards).
    static QRect IconRect() { return QRect(20, 44, 48, 48); }
    QRect CaptionRect() const;
    QRect TextRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QString m_caption;
    QPixmap m_icon;
    QFont m_captionFont;
    QFont m_textFont;
};

// The bubble's window: frameless, above other windows, never activated.
class LNotifyBubbleImpl : public QWidget {
public:
    LNotifyBubbleImpl();
    ~LNotifyBubbleImpl() override;

    void SetText(const QString& text, const QString& caption);
    void SetIcon(int iconId);
    // Places the window's top-left corner at point (global points); nothing
    // while there is no text.
    void MoveToPoint(const QPoint& point);
    void Show();
    void Hide();
    // True from creation until the first Hide, then while shown.
    bool IsShown() const { return m_shown; }
    LNotifyBubbleView* View() const { return m_view; }
    // How long a shown bubble stays (15 s); tests shorten it.
    int HideDelay() const { return m_dismiss.Delay(); }
    void SetHideDelay(int milliseconds) { m_dismiss.SetDelay(milliseconds); }
    // Runs, after the press, when a press on the shown bubble hides it.
    void SetClickHandler(std::function<void()> handler) { m_onClick = std::move(handler); }

protected:
    // Notes a press on the bubble before the dismiss watch hides it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ResizeContent();
    bool IsOnBubble(QObject* object) const;
    void Dismissed();

    LNotifyBubbleView* m_view;
    QString m_text;
    LDismissWatch m_dismiss;
    std::function<void()> m_onClick;
    bool m_shown = true;
    // The press that is being handled is on the bubble.
    bool m_pressOnBubble = false;
};

class LNotifyBubble {
public:
    LNotifyBubble();
    ~LNotifyBubble();
    LNotifyBubble(const LNotifyBubble&) = delete;
    LNotifyBubble& operator=(const LNotifyBubble&) = delete;

    // Hides the bubble, fills it (UTF-8 texts; iconId names a resource
    // image) and shows it at the top right of the main screen: the 15
    // seconds start again.
    void Show(const char* text, const char* caption, int iconId);
    void Hide();
    void SetClickHandler(std::function<void()> handler) { m_window->SetClickHandler(std::move(handler)); }
    LNotifyBubbleImpl* Window() const { return m_window.get(); }

private:
    std::unique_ptr<LNotifyBubbleImpl> m_window;
};

// The program's registration with the desktop's notification service.
// Nothing here waits for the service: its answers come on the main loop, so
// a service that hangs never freezes the window.
class LGrowlProxy {
public:
    // The name the notices carry (UTF-8, cut at 259 bytes).
    void SetApplicationName(const char* name);
    const char* ApplicationName() const { return m_applicationName; }
    // True when the notification service is there.
    static bool IsRunning();
    // Asks the service who it is; registered once it answers. False when the
    // service is not there (nothing is asked).
    bool Register();
    bool IsRegistered() const { return m_registered; }
    // Posts caption (title) and text (body); timeout in seconds, below 1 the
    // notice stays until the user closes it. done gets the service's id of
    // the notice, 0 when it refused it or did not answer.
    void Notify(const char* text, const char* caption, int timeout, std::function<void(std::uint32_t id)> done);
    // The service's id of the last notice answered, 0 when it refused it.
    std::uint32_t LastNoticeId() const { return m_lastNoticeId; }

private:
    bool m_registered = false;
    std::uint32_t m_lastNoticeId = 0;
    char m_applicationName[260] = {};
    // Owns the calls in flight: none answers once the proxy is gone.
    QObject m_calls;
};

class LDesktopNotifier {
public:
    LDesktopNotifier();
    ~LDesktopNotifier();
    LDesktopNotifier(const LDesktopNotifier&) = delete;
    LDesktopNotifier& operator=(const LDesktopNotifier&) = delete;

    // To the service while it runs and the proxy is registered, else (or
    // when the service refuses the notice) to the bubble, with icon 300 for
    // iconId 0.
    void Show(const char* text, const char* caption, int iconId, int timeout);
    // Hides the bubble (notices on the desktop stay the service's).
    void Hide();
    // What a click on a notice of this notifier does.
    void SetClickHandler(std::function<void()> handler);
    LGrowlProxy& Growl() { return m_growl; }
    LNotifyBubble& Bubble() { return m_bubble; }

private:
    void Clicked();

    LGrowlProxy m_growl;
    LNotifyBubble m_bubble;
    std::function<void()> m_onClick;
    // Made at the first notice to the service; hears every program's notices.
    std::unique_ptr<vd::notify::DesktopNoticeWatch> m_watch;
    // The service's ids of this notifier's notices not clicked or closed yet.
    std::set<std::uint32_t> m_openNotices;
    // Counts Show and Hide: a refused notice goes to the bubble only when
    // nothing was shown or hidden since.
    std::uint64_t m_shown = 0;
};
