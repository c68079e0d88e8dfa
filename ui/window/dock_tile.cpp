/*
 * Writes the desktop entry, gives every window the program's icon and draws recorder states as
 * badges on that icon. The badge state lives in one function-local DockTileState that
 * LDrawDockTileImage reads and writes. The first badge saves the icon in use at that moment, and
 * later badges keep that saved copy. Number 300 puts the saved icon back and clears the flag.
 * Every icon step returns early without a QGuiApplication, so a console-only run changes nothing.
 */
#include "ui/window/dock_tile.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "foundation/debug_log.h"
#include "foundation/standard_folders.h"
#include "platform/dock/dock.h"
#include "ui/window/gui_image.h"

namespace {

// changed is true while a badged icon is set; plainIcon holds meaning only while changed is true.
struct DockTileState {
    bool changed = false;
    QIcon plainIcon;  // the application's icon before the first change
};

DockTileState& TheDockTile() {
    static DockTileState state;
    return state;
}

bool DockTileHasGuiApplication() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

bool LAddProgramToDock(const char* applicationPath) {
    if (!applicationPath || !*applicationPath) return false;
    char resources[4096];
    LGetResourcesFolder(resources, sizeof resources);
    std::string icon = std::string(resources) + "/desktop/vantrel-dictate.svg";
    struct stat info {};
    // An empty resources path or a missing drawing leaves the icon path empty, so the entry is
    // written without an icon.
    if (!*resources || stat(icon.c_str(), &info) != 0) icon.clear();
    std::string message;
    // Any result but kFailed counts as success, including an entry that was already there.
    if (vd::dock::AddProgramToDock(applicationPath, icon.c_str(), &message) != vd::dock::EntryResult::kFailed)
        return true;
    LDebugLog::Program().WriteJoined("The desktop entry was not written:", message.c_str());
    return false;
}

void LShowProgramIcon() {
    if (!DockTileHasGuiApplication()) return;
    QGuiApplication::setDesktopFileName(QStringLiteral("vantrel-dictate"));
    QIcon icon = QIcon::fromTheme(QStringLiteral("vantrel-dictate"));
    if (icon.isNull()) {
        char resources[4096];
        LGetResourcesFolder(resources, sizeof resources);
        QSvgRenderer drawing(QString::fromUtf8(resources) + QStringLiteral("/desktop/vantrel-dictate.svg"));
        // An unreadable drawing returns before setWindowIcon, so the icon stays as it was.
        if (!drawing.isValid()) return;
        for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
            QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            drawing.render(&painter, QRectF(0, 0, side, side));
            painter.end();
            icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    QGuiApplication::setWindowIcon(icon);
}

void LSetDockTileImage(LWindow* /*window*/, int imageNumber) {
    LDrawDockTileImage(std::to_string(imageNumber).c_str());
}

void LDrawDockTileImage(const char* name) {
    if (!name || !DockTileHasGuiApplication()) return;
    DockTileState& tile = TheDockTile();
    // atoi reads only leading digits, so "300" restores the icon, and a name without digits reads
    // as 0 and goes on to badging.
    if (std::atoi(name) == 300) {
        if (tile.changed) QGuiApplication::setWindowIcon(tile.plainIcon);
        tile.changed = false;
        return;
    }
    LGuiCocoaImage badge;
    LGuiCocoaImage plain;
    if (!LLoadResourceImage(badge, name) || !LLoadResourceImage(plain, "300")) return;
    const QImage composed = vd::dock::ComposeBadgedIcon(plain.Image(), badge.Image(), plain.Image().size());
    if (composed.isNull()) return;
    // Saving only on the first change keeps the unbadged icon: a 389 badge after a 388 badge must
    // not save the icon that already carries 388.
    if (!tile.changed) tile.plainIcon = QGuiApplication::windowIcon();
    tile.changed = true;
    QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(composed)));
}
