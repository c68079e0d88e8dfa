// The hyperlink: an underlined, coloured static text. Clicked, it opens its
// address in the user's browser or mail program (only http, https and
// mailto links, handed to xdg-open as one argument; any other link is
// refused with a message box and nothing is started); without an address it
// sends its id to its window as a command. The pointing-hand cursor shows
// over it. Unlike a static text it takes the keyboard focus (Tab reaches
// it); a click ends any edit and leaves the focus with the window, as every
// control's click does. Its text is never selectable. Main thread only.
#pragma once

#include <QColor>
#include <QLabel>

#include <cstdint>
#include <string>

class LWindow;

class LCocoaHyperLinkImpl : public QLabel {
public:
    // rect in points within the parent.
    LCocoaHyperLinkImpl(LWindow* window, QWidget* parent, const QRect& rect);

    void SetID(std::int64_t id);
    // An empty (or null) text removes the address.
    void SetURL(const char* url);
    const std::string& URL() const { return m_url; }
    void SetText(const char* text);
    void SetColor(const QColor& color);
    QColor LinkColor() const { return m_urlColor; }
    // Colour and underline over the whole text; the underline removed.
    void UpdateText();
    void UpdateTextNormal();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    LWindow* m_window;
    std::string m_url;
    QColor m_urlColor;
};

// The message shown when a link is refused (or xdg-open could not start).
inline constexpr char kLHyperlinkRefused[] =
    "This link could not be opened. Only web (http, https) and e-mail (mailto) links are opened, with the "
    "desktop's xdg-open.";
