#include "ui/controls/text/clipboard_text.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QString>

#include <cstring>
#include <string>

#include "foundation/unicode.h"

namespace {

// The one clipboard record of the process.
struct ClipboardRecord {
    QPointer<QClipboard> clipboard;
    bool created = false;
    std::uint64_t itemCount = 0;
};

ClipboardRecord& Record() {
    static ClipboardRecord record;
    return record;
}

// "text/plain; charset=UTF-8" and "text/plain;charset=utf-8" are one flavour.
QString NormalisedFlavor(const QString& flavor) {
    QString result = flavor.toLower();
    result.remove(QLatin1Char(' '));
    return result;
}

// The bytes before the first NUL.
QByteArray UpToNul(const QByteArray& bytes) {
    const qsizetype nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

// UTF-16 code units (length / 2 of them) as text; a byte-order mark sets the
// order and is dropped.
QString FromUtf16Bytes(const QByteArray& bytes) {
    std::u16string units(static_cast<std::size_t>(bytes.size() / 2), u'\0');
    if (!units.empty()) std::memcpy(units.data(), bytes.constData(), units.size() * 2);
    if (!units.empty() && units[0] == 0xFFFE)
        for (char16_t& unit : units)
            unit = static_cast<char16_t>((unit << 8) | (unit >> 8));
    if (!units.empty() && units[0] == 0xFEFF) units.erase(0, 1);
    // Half a surrogate pair has no character: U+FFFD, as for broken UTF-8.
    for (std::size_t i = 0; i < units.size(); ++i) {
        const bool high = units[i] >= 0xD800 && units[i] <= 0xDBFF;
        const bool low = units[i] >= 0xDC00 && units[i] <= 0xDFFF;
        const bool lowFollows = i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
        if (high && lowFollows)
            ++i;
        else if (high || low)
            units[i] = 0xFFFD;
    }
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

void AssignUtf8(LStringLongTemplate<char>* text, const QByteArray& utf8) {
    // The string ends at the first NUL, as a C string does.
    const QByteArray cut = UpToNul(utf8);
    text->Assign(cut.constData());
}

}  // namespace

QClipboard* LClipboardCreate() {
    ClipboardRecord& record = Record();
    LClipboardRelease();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    record.clipboard = QGuiApplication::clipboard();
    if (!record.clipboard) return nullptr;
    record.created = true;
    const QMimeData* data = record.clipboard->mimeData();
    record.itemCount = data && !data->formats().isEmpty() ? 1 : 0;
    return record.clipboard;
}

QClipboard* LClipboardGet() {
    ClipboardRecord& record = Record();
    if (!record.created || !record.clipboard) return LClipboardCreate();
    const QMimeData* data = record.clipboard->mimeData();
    record.itemCount = data && !data->formats().isEmpty() ? 1 : 0;
    return record.clipboard;
}

void LClipboardRelease() {
    ClipboardRecord& record = Record();
    record.clipboard = nullptr;
    record.created = false;
    record.itemCount = 0;
}

std::uint64_t LClipboardItemCount() {
    return Record().itemCount;
}

bool LClipboardGetFlavorData(QClipboard* clipboard, const char* flavor, QByteArray* buffer) {
    if (!clipboard || !flavor || !*flavor) return false;
    const QMimeData* data = clipboard->mimeData();
    if (!data) return false;
    const QString wanted = NormalisedFlavor(QString::fromLatin1(flavor));
    for (const QString& format : data->formats()) {
        if (NormalisedFlavor(format) != wanted) continue;
        if (buffer) *buffer = data->data(format);
        return true;
    }
    return false;
}

bool LClipboardHasFlavor(const char* flavor) {
    return LClipboardGetFlavorData(LClipboardGet(), flavor, nullptr);
}

bool LClipboardHasText() {
    return LClipboardHasFlavor(kLFlavorTraditionalPlainText) || LClipboardHasFlavor(kLFlavorUtf8PlainText) ||
           LClipboardHasFlavor(kLFlavorUtf16PlainText);
}

void LClipboardGetText(LStringLongTemplate<char>* text) {
    if (!text) return;
    text->Clear();
    QClipboard* clipboard = LClipboardGet();
    QByteArray bytes;
    if (LClipboardGetFlavorData(clipboard, kLFlavorUtf8PlainText, &bytes)) {
        // Invalid sequences would travel on into names and mails.
        AssignUtf8(text, QString::fromUtf8(UpToNul(bytes)).toUtf8());
    } else if (LClipboardGetFlavorData(clipboard, kLFlavorTraditionalPlainText, &bytes)) {
        // Plain text without a charset is Latin-1, except that Qt's X11
        // clipboard offers other programs' UTF-8 text under this name too:
        // bytes that are valid UTF-8 are taken as UTF-8.
        const QByteArray plain = UpToNul(bytes);
        if (LUtf8IsValid(plain.constData()))
            AssignUtf8(text, plain);
        else
            AssignUtf8(text, QString::fromLatin1(plain).toUtf8());
    } else if (LClipboardGetFlavorData(clipboard, kLFlavorUtf16PlainText, &bytes)) {
        AssignUtf8(text, FromUtf16Bytes(bytes).toUtf8());
    }
}

bool LClipboardHasNonEmptyText(LStringLongTemplate<char>* text) {
    if (!text) return false;
    LClipboardGetText(text);
    return text->Length() > 0;
}
