/*
 * Turns a resource name into a picture by trying three sources in turn: the table's freedesktop
 * names against the icon theme, an SVG drawing, then a TIFF or ICNS bitmap. LPictureIcon loads
 * only the first source that answers and wraps it, with the name's table entry, in a
 * PictureEngine. The engine renders into a transparent image of the asked size, adds the record
 * badge when the entry carries a letter, and greys the result for the disabled mode. Sizes come
 * only from the drawing or the bitmap, never from the theme.
 */
#include "ui/window/pictures.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/standard_folders.h"
#include "ui/window/image_resources.h"

namespace {

// The recorder's states as the record pictures show them.
constexpr QRgb kStoppedBadge = 0xff37474f;
constexpr QRgb kRecordingBadge = 0xffd50000;
constexpr QRgb kWaitingBadge = 0xffe65100;

// One row per resource name; badge and badgeColour matter only to PictureEngine, and a zero badge
// draws nothing.
struct Picture {
    const char* name;
    const char* theme[3];  // freedesktop names, best first; null ends
    char badge;            // the record mode's letter, 0 for none
    QRgb badgeColour;
};

// Every record row shares the single theme name media-record and differs only in letter and badge
// colour.
#define VD_RECORD(name, letter, colour)                                                                                \
    { name, {"media-record", nullptr, nullptr}, letter, colour }

// Find searches this in order, so for a repeated name only the first row would count.
const Picture kPictures[] = {
    // The main window's toolbar and the toolbars of the other windows.
    {"301", {"preferences-system", "preferences-other", nullptr}, 0, 0},
    {"302", {"help-browser", "help-contents", nullptr}, 0, 0},
    {"308", {"applications-other", nullptr, nullptr}, 0, 0},
    {"321", {"emblem-shared", "document-send", nullptr}, 0, 0},
    {"378", {"document-open", nullptr, nullptr}, 0, 0},
    {"379", {"document-new", nullptr, nullptr}, 0, 0},
    {"380", {"mail-send", nullptr, nullptr}, 0, 0},
    {"381", {"multimedia-player", nullptr, nullptr}, 0, 0},
    {"385", {"document-save", nullptr, nullptr}, 0, 0},
    {"386", {"view-refresh", nullptr, nullptr}, 0, 0},
    {"387", {"x-office-document", nullptr, nullptr}, 0, 0},
    // The small toolbar.
    {"303", {"document-save-as", nullptr, nullptr}, 0, 0},
    {"304", {"edit-delete", nullptr, nullptr}, 0, 0},
    {"373", {"document-edit", nullptr, nullptr}, 0, 0},
    {"376", {"edit-undo", nullptr, nullptr}, 0, 0},
    {"377", {"edit-redo", nullptr, nullptr}, 0, 0},
    {"382", {"mail-attachment", nullptr, nullptr}, 0, 0},
    {"383", {"edit-rename", nullptr, nullptr}, 0, 0},
    {"384", {"document-open-recent", nullptr, nullptr}, 0, 0},
    // The maker's pages on the web (the social-network items).
    {"305", {"internet-web-browser", "web-browser", nullptr}, 0, 0},
    {"306", {"internet-web-browser", "web-browser", nullptr}, 0, 0},
    {"317", {"internet-web-browser", "web-browser", nullptr}, 0, 0},
    {"318", {"internet-web-browser", "web-browser", nullptr}, 0, 0},
    {"319", {"internet-web-browser", "web-browser", nullptr}, 0, 0},
    {"320", {"internet-web-browser", "web-browser", nullptr}, 0, 0},
    // Command links.
    {"307", {"go-next", nullptr, nullptr}, 0, 0},
    // Transport buttons: the main window's and the play dialog's.
    {"349", {"media-skip-backward", nullptr, nullptr}, 0, 0},
    {"350", {"media-seek-forward", nullptr, nullptr}, 0, 0},
    {"351", {"media-skip-forward", nullptr, nullptr}, 0, 0},
    {"352", {"media-playback-pause", nullptr, nullptr}, 0, 0},
    {"353", {"media-playback-start", nullptr, nullptr}, 0, 0},
    {"354", {"media-seek-backward", nullptr, nullptr}, 0, 0},
    {"355", {"media-playback-stop", nullptr, nullptr}, 0, 0},
    {"358", {"media-skip-backward", nullptr, nullptr}, 0, 0},
    {"359", {"media-seek-backward", nullptr, nullptr}, 0, 0},
    {"360", {"media-seek-forward", nullptr, nullptr}, 0, 0},
    {"361", {"media-skip-forward", nullptr, nullptr}, 0, 0},
    {"363", {"media-playback-start", nullptr, nullptr}, 0, 0},
    {"365", {"media-playback-stop", nullptr, nullptr}, 0, 0},
    // Record, in whichever mode; then by mode (at end, insert, overwrite) and state.
    {"record", {"media-record", nullptr, nullptr}, 0, 0},
    VD_RECORD("397", 'E', kStoppedBadge),
    VD_RECORD("396", 'I', kStoppedBadge),
    VD_RECORD("398", 'O', kStoppedBadge),
    VD_RECORD("392", 'E', kRecordingBadge),
    VD_RECORD("390", 'I', kRecordingBadge),
    VD_RECORD("391", 'O', kRecordingBadge),
    VD_RECORD("395", 'E', kWaitingBadge),
    VD_RECORD("393", 'I', kWaitingBadge),
    VD_RECORD("394", 'O', kWaitingBadge),
    // The volume control's ends.
    {"366", {"audio-volume-low", nullptr, nullptr}, 0, 0},
    {"367", {"audio-volume-high", nullptr, nullptr}, 0, 0},
    // The status bar: low disk space, an error; the controller's states are ours.
    {"374", {"dialog-warning", nullptr, nullptr}, 0, 0},
    {"375", {"dialog-error", nullptr, nullptr}, 0, 0},
};

#undef VD_RECORD

// Returned for names missing from the table: its first entry is already the null that ends the
// list.
const char* const kNoNames[] = {nullptr};

// A linear strcmp scan; null for a null name or an unlisted one, which leaves a picture with no
// theme names and no badge.
const Picture* Find(const char* name) {
    if (!name) return nullptr;
    for (const Picture& picture : kPictures)
        if (std::strcmp(picture.name, name) == 0) return &picture;
    return nullptr;
}

// Theme icons and pixmaps need a GUI application; with only a core application, or none, every
// theme lookup answers null.
bool HasGuiApplication() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// The first themed icon of the picture's names; null without a theme.
QIcon ThemedIcon(const Picture* picture) {
    if (!picture || !HasGuiApplication()) return {};
    for (const char* themeName : picture->theme) {
        if (!themeName) break;
        QIcon icon = QIcon::fromTheme(QString::fromLatin1(themeName));
        // A theme icon counts when it lists sizes or, listing none, still renders a 32 by 32
        // pixmap; otherwise the next name is tried.
        if (!icon.isNull() && !icon.availableSizes().isEmpty()) return icon;
        if (!icon.isNull() && !icon.pixmap(QSize(32, 32)).isNull()) return icon;
    }
    return {};
}

// The bitmap of R/tiff or R/icns, at its own size.
QImage BitmapOf(const char* name) {
    // TIFF is tried before ICNS; a file that exists but fails to read falls through to the next
    // type.
    for (const char* type : {"tiff", "icns"}) {
        std::string path = LImageResourcePath(type, name);
        if (!LFileExists(path.c_str())) continue;
        QImage image = QImageReader(QString::fromStdString(path)).read();
        if (!image.isNull()) return image;
    }
    return {};
}

// The record mode's letter on a rounded square in the lower-right corner.
void DrawBadge(QPainter& painter, const QRectF& area, char letter, QRgb colour) {
    const double side = std::min(area.width(), area.height());
    // The badge's side is 60% of the shorter side: a 32 by 32 area gives round(19.2) = 19, so the
    // badge covers 13 to 32 on both axes.
    const double badge = std::round(side * 0.6);
    const QRectF box(area.right() - badge, area.bottom() - badge, badge, badge);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    QPainterPath shape;
    const double radius = badge * 0.22;
    shape.addRoundedRect(box, radius, radius);
    // A white rim keeps the badge apart from the picture under it.
    painter.setPen(QPen(Qt::white, std::max(1.0, side / 24.0)));
    painter.setBrush(QColor::fromRgba(colour));
    painter.drawPath(shape);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // The letter is 78% of the badge, at least 6 pixels: 19 gives lround(14.82) = 15, while an 8
    // pixel area gives a badge of 5 and a computed 4, raised to 6.
    font.setPixelSize(std::max(6, static_cast<int>(std::lround(badge * 0.78))));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, QString(QLatin1Char(letter)));
    painter.restore();
}

QPixmap Greyed(const QPixmap& pixmap) {
    // With a widget application the style's own disabled rendering is used, so the greying matches
    // the rest of the interface.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QStyleOption option;
        option.palette = QApplication::palette();
        return QApplication::style()->generatedIconPixmap(QIcon::Disabled, pixmap, &option);
    }
    // Otherwise each pixel becomes its qGray value with alpha cut to two fifths, so an opaque
    // pixel ends at alpha 102; the non-premultiplied format lets colour and alpha be written
    // separately.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(line[x]);
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 2 / 5);
        }
    }
    return QPixmap::fromImage(image);
}

// Paints one picture at any size: the theme's icon, our drawing or a
// bitmap, with the record badge over it.
class PictureEngine : public QIconEngine {
public:
    // Holds at most one usable source, as LPictureIcon passes only the first it finds; m_picture
    // points into the static table or is null.
    PictureEngine(QIcon themed, std::shared_ptr<QSvgRenderer> drawing, QImage bitmap, const Picture* picture)
        : m_themed(std::move(themed)),
          m_drawing(std::move(drawing)),
          m_bitmap(std::move(bitmap)),
          m_picture(picture) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // Draws at device resolution: a 16 by 16 rect on a device of ratio 2 gets a 32 by 32
        // pixmap whose ratio is set back to 2, so it fills the rect exactly.
        const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(QSize(static_cast<int>(std::lround(rect.width() * ratio)),
                                     static_cast<int>(std::lround(rect.height() * ratio))),
                               mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // An empty size yields a null pixmap rather than painting into a zero-sized image.
        if (size.isEmpty()) return {};
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const QRectF area(0, 0, size.width(), size.height());
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.setRenderHint(QPainter::Antialiasing, true);
            // Theme over drawing over bitmap; the theme icon is painted in Normal mode because the
            // disabled look is applied afterwards by Greyed, and the badge goes over whichever
            // source painted.
            if (!m_themed.isNull())
                m_themed.paint(&painter, area.toRect(), Qt::AlignCenter, QIcon::Normal, state);
            else if (m_drawing)
                m_drawing->render(&painter, area);
            else if (!m_bitmap.isNull())
                painter.drawImage(area, m_bitmap);
            if (m_picture && m_picture->badge) DrawBadge(painter, area, m_picture->badge, m_picture->badgeColour);
        }
        QPixmap result = QPixmap::fromImage(image);
        return mode == QIcon::Disabled ? Greyed(result) : result;
    }

    // size is taken as device pixels; scale only tags the result, so it draws at size divided by
    // scale.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap result = pixmap(size, mode, state);
        result.setDevicePixelRatio(scale);
        return result;
    }

    // Each request is drawn at exactly the size asked, so that size is reported back unchanged.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QString key() const override { return QStringLiteral("vantrel-picture"); }
    QIconEngine* clone() const override { return new PictureEngine(*this); }
    bool isNull() override { return m_themed.isNull() && !m_drawing && m_bitmap.isNull(); }

private:
    QIcon m_themed;
    std::shared_ptr<QSvgRenderer> m_drawing;
    QImage m_bitmap;
    const Picture* m_picture;
};

// A missing file, an invalid SVG or one declaring an empty default size all count as no drawing,
// so callers move on to the bitmaps.
std::shared_ptr<QSvgRenderer> DrawingOf(const char* name) {
    std::string path = LImageResourcePath("svg", name);
    if (!LFileExists(path.c_str())) return nullptr;
    auto drawing = std::make_shared<QSvgRenderer>(QString::fromStdString(path));
    if (!drawing->isValid() || drawing->defaultSize().isEmpty()) return nullptr;
    return drawing;
}

}  // namespace

const char* const* LPictureThemeNames(const char* name) {
    const Picture* picture = Find(name);
    return picture ? picture->theme : kNoNames;
}

QSize LPictureSize(const char* name) {
    // The theme is not consulted: a picture found only in the theme has no size here.
    if (!name || !*name) return {};
    if (auto drawing = DrawingOf(name)) return drawing->defaultSize();
    QImage bitmap = BitmapOf(name);
    // deviceIndependentSize divides by the image's own pixel ratio, so a 64 by 64 bitmap tagged at
    // ratio 2 measures 32 by 32.
    return bitmap.isNull() ? QSize() : bitmap.deviceIndependentSize().toSize();
}

QIcon LPictureIcon(const char* name) {
    if (!name || !*name || !HasGuiApplication()) return {};
    const Picture* picture = Find(name);
    QIcon themed = ThemedIcon(picture);
    // Later sources are loaded only when earlier ones are missing, so themed pictures read no
    // files.
    std::shared_ptr<QSvgRenderer> drawing = themed.isNull() ? DrawingOf(name) : nullptr;
    QImage bitmap = themed.isNull() && !drawing ? BitmapOf(name) : QImage();
    if (themed.isNull() && !drawing && bitmap.isNull()) return {};
    return QIcon(new PictureEngine(themed, drawing, bitmap, picture));
}

QIcon LPictureIcon(int resourceId) {
    // The number is written in decimal, so 379 looks up the name "379".
    return LPictureIcon(std::to_string(resourceId).c_str());
}

QImage LPictureImage(const char* name, double pixelRatio) {
    QSize size = LPictureSize(name);
    // Needs a size from LPictureSize, so a picture available only from the theme gives a null
    // image.
    if (size.isEmpty()) return {};
    QIcon icon = LPictureIcon(name);
    if (icon.isNull()) return {};
    if (pixelRatio <= 0) pixelRatio = HasGuiApplication() ? qApp->devicePixelRatio() : 1.0;
    // Pixels are points times ratio, rounded: 24 by 24 points at ratio 1.5 gives 36 by 36 pixels.
    const QSize pixels(static_cast<int>(std::lround(size.width() * pixelRatio)),
                       static_cast<int>(std::lround(size.height() * pixelRatio)));
    QImage image = icon.pixmap(pixels, 1.0).toImage();
    if (image.isNull()) return {};
    image.setDevicePixelRatio(pixelRatio);
    return image;
}

bool LPictureIsThemed(const char* name) {
    // Asks the theme afresh on each call, and only for names listed in the table.
    return !ThemedIcon(Find(name)).isNull();
}

bool LPictureIsDrawn(const char* name) {
    // Short-circuits: DrawingOf loads the SVG only when the theme has nothing.
    return name && *name && (LPictureIsThemed(name) || DrawingOf(name));
}
