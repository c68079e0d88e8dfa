#include "platform/dock/dock.h"

#include "platform/private_files/file_opening.h"
#include "platform/private_files/private_files.h"

#include <QPainter>

#include <cstdlib>
#include <sstream>

namespace vd::dock {
namespace {

constexpr char kEntryFile[] = "vantrel-dictate.desktop";
// An entry of ours is under a kilobyte; another program's may be longer, but
// no desktop entry comes near this.
constexpr std::size_t kMostEntryBytes = 256 * 1024;

// Inside a quoted Exec argument '"', '`', '$' and '\' take a backslash; the
// value as a whole then doubles every backslash, and '%' is written "%%".
std::string QuoteExecArgument(const std::string& word) {
    std::string quoted = "\"";
    for (char ch : word) {
        if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') quoted += "\\\\";
        if (ch == '%' || ch == '\\') quoted += ch;
        quoted += ch;
    }
    return quoted + "\"";
}

// The value of a key line of the entry's main group; "" when missing.
std::string EntryValue(const std::string& text, const char* key) {
    std::istringstream lines(text);
    std::string line;
    const std::string prefix = std::string(key) + "=";
    bool inMain = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '[') inMain = line == "[Desktop Entry]";
        if (inMain && line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
    }
    return {};
}

// The program of an Exec value: the first word, quoted or not, with the
// escapes of QuoteExecArgument undone.
std::string ExecProgram(const std::string& exec) {
    std::string program;
    if (exec.empty() || exec[0] != '"') return exec.substr(0, exec.find(' '));
    for (std::size_t i = 1; i < exec.size() && exec[i] != '"'; ++i) {
        // Four backslashes stand for one; two before another character, for that character.
        if (exec.compare(i, 4, "\\\\\\\\") == 0) {
            i += 3;
        } else if (exec.compare(i, 2, "\\\\") == 0 && i + 2 < exec.size()) {
            i += 2;
        } else if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
            ++i;
        }
        program += exec[i];
    }
    return program;
}

std::string FileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool InTrash(const std::string& path) {
    return path.find("/.Trash/") != std::string::npos || path.find("/.Trash-") != std::string::npos ||
           path.find("/Trash/files/") != std::string::npos;
}

void SetMessage(std::string* message, const std::string& text) {
    if (message) *message = text;
}

}  // namespace

std::string UserApplicationsFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/applications";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share/applications";
}

std::string UserDesktopEntryPath() {
    return UserApplicationsFolder() + "/" + kEntryFile;
}

std::string DesktopEntryText(const std::string& programPath, const std::string& icon) {
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.4\nName=Vantrel Dictate\n"
                       "GenericName=Digital Dictation\nComment=Record, edit and send dictations to your typist\n";
    text += "Exec=" + QuoteExecArgument(programPath) + " %F\n";
    // Icon is a string value: a backslash would start an escape.
    std::string iconValue;
    for (char ch : icon.empty() ? std::string("vantrel-dictate") : icon) {
        if (ch == '\\') iconValue += '\\';
        iconValue += ch;
    }
    text += "Icon=" + iconValue + "\n";
    text += "Terminal=false\nCategories=AudioVideo;Audio;Recorder;\n"
            "Keywords=dictation;recorder;transcription;voice;\nStartupNotify=true\n";
    return text;
}

EntryResult AddProgramToDock(const char* programPath, const char* icon, std::string* message) {
    if (!programPath || programPath[0] != '/') {
        SetMessage(message, "The program's entry needs the program's full path.");
        return EntryResult::kFailed;
    }
    if (vd::files::HasControlCharacter(programPath) || (icon && vd::files::HasControlCharacter(icon))) {
        SetMessage(message, "A desktop entry cannot hold a control character in the program's path or icon.");
        return EntryResult::kFailed;
    }
    const std::string path = UserDesktopEntryPath();
    std::string text, error;
    bool missing = false;
    if (vd::files::ReadBoundedFile(path, kMostEntryBytes, text, error, &missing)) {
        const std::string program = ExecProgram(EntryValue(text, "Exec"));
        if (!program.empty() && !InTrash(program) && FileName(program) == FileName(programPath))
            return EntryResult::kAlreadyThere;
    } else if (!missing) {
        // What could not be read is not written over: the person may have
        // put it there, and is told where to look.
        SetMessage(message, error);
        return EntryResult::kFailed;
    }

    if (vd::files::MakePrivateFolders(UserApplicationsFolder(), error) &&
        vd::files::WritePrivateFile(path, DesktopEntryText(programPath, icon ? icon : ""), error))
        return EntryResult::kWritten;
    SetMessage(message, error);
    return EntryResult::kFailed;
}

QImage ComposeBadgedIcon(const QImage& plain, const QImage& badge, QSize tile) {
    if (plain.isNull() || tile.isEmpty()) return QImage();
    QImage composed(tile, QImage::Format_ARGB32_Premultiplied);
    composed.fill(Qt::transparent);
    QPainter painter(&composed);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const float width = static_cast<float>(tile.width());
    const float height = static_cast<float>(tile.height());
    painter.drawImage(QRectF(0, 0, width, height), plain);
    if (!badge.isNull()) {
        // The quarter's size in single precision, as the tile's layout is.
        const float halfWidth = width / 2;
        const float halfHeight = height / 2;
        painter.drawImage(QRectF(width - halfWidth, height - halfHeight, halfWidth, halfHeight), badge);
    }
    painter.end();
    return composed;
}

}  // namespace vd::dock
