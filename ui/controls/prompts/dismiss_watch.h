// When a transient panel (a bubble tip, the notification bubble) goes away:
// after its time, or at the next mouse, tablet or touch press anywhere in the
// program, whichever comes first. The press still reaches its target. A
// watch started while a button is held (inside that press's own handling)
// ignores presses until the button is released. Presses in other programs
// are not seen. Main thread only.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QEvent;

class LDismissWatch : public QObject {
public:
    // onDismiss runs once when the time is up or at a press; the watch has
    // stopped by then. onEvent, when given, sees every other event of the
    // program while watching.
    LDismissWatch(int delayMs, std::function<void()> onDismiss, std::function<void(QObject*, QEvent*)> onEvent = {});
    ~LDismissWatch() override;

    // Starts watching, the time from now.
    void Start();
    void Stop();
    bool IsWatching() const { return m_watching; }
    int Delay() const { return m_delayMs; }
    void SetDelay(int milliseconds) { m_delayMs = milliseconds; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Dismiss();

    std::function<void()> m_onDismiss;
    std::function<void(QObject*, QEvent*)> m_onEvent;
    QTimer m_timer;
    int m_delayMs;
    bool m_watching = false;
    bool m_pressPending = false;
};
