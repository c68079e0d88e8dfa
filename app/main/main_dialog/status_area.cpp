// The status bar's message part: the jobs' status lines and percentage,
// their messages and the program's banner between them.
#include "app/main/main_dialog/status_area.h"

#include <QApplication>

#include <cstdio>

#include "audio/engine/tone_settings.h"
#include "audio/engine/confirmation_tones.h"
#include "foundation/debug_log.h"
#include "foundation/ini_file.h"
#include "foundation/program_version.h"

namespace {

constexpr int kMessageHoldMs = 10000;
constexpr int kBannerRetryMs = 1000;
constexpr int kBannerIntervalMs = 5000;
constexpr int kErrorImage = 375;

}  // namespace

LGuiImage VDStatusArea::StatusImage(int resourceId, QStyle::StandardPixmap fallback) {
    LGuiImage image;
    char name[16];
    std::snprintf(name, sizeof name, "%d", resourceId);
    if (!image.LoadNamedIcon(name) && qApp)
        image.SetImage(QApplication::style()->standardIcon(fallback).pixmap(16, 16).toImage());
    return image;
}

std::string VDStatusArea::ProgramBanner() {
    return std::string("Vantrel Dictate Digital Dictation Software v ") + kLProgramVersionText;
}

std::string VDStatusArea::NamedMessage(const std::string& text, const std::string& name, bool sent) {
    return text + "\nThe dictation \"" + name + (sent ? "\" was sent." : "\" was not sent.");
}

std::string VDStatusArea::NotSentCause(std::uint32_t fileNumber) {
    return "dictation not sent " + std::to_string(fileNumber);
}

void VDStatusArea::ReportMessage(const char* text, const LDictationReport* about) {
    if (!text) return;
    // A job's failure (a send that did not go) is kept in the debug log
    // however it is shown, by this one line.
    const std::string told = about ? NamedMessage(text, m_host.DictationNameNow(*about), about->done) : text;
    LDebugLog::Program().Write(told.c_str());
    m_statusLines[0][0] = m_statusLines[1][0] = 0;
    m_statusPercent = 0;
    m_shownMessage.clear();
    if (kLErrorTone.On()) {
        ShowMessage(told.c_str(), true);
        m_failureHeld = true;
        LPlayBundledWavNumber(kToneError);
    } else if (m_host.StatusWindowOpen()) {
        // The failed job's progress lines end with it.
        ShowBanner();
        m_host.ShowProgramMessageBox(text, about);
    }
}

void VDStatusArea::SetStatusText(const char* text, int line) {
    if (line < 0 || line > 1) return;
    std::snprintf(m_statusLines[line], sizeof m_statusLines[line], "%s", text ? text : "");
    // A failed job clears its lines as it ends, right after its failure was
    // shown: that must not wipe the failure before the person has read it.
    if (m_failureHeld && ComposedText().empty()) return;
    if (m_host.StatusBarShown()) m_host.SetStatusPartImage(nullptr);
    ComposeMessage();
}

void VDStatusArea::SetProgress(double fraction) {
    const double scaled = fraction * 100.0;
    const int percent = scaled >= 100.0 ? 100 : scaled <= 0.0 ? 0 : static_cast<int>(scaled);
    if (percent == m_statusPercent) return;
    m_statusPercent = percent;
    ComposeMessage();
}

std::string VDStatusArea::ComposedText() const {
    std::string text = m_statusLines[0];
    if (m_statusLines[1][0]) text += std::string(" ") + m_statusLines[1];
    if (m_statusPercent > 0) {
        text += ' ';
        text += std::to_string(m_statusPercent);
        text += '%';
    }
    return text;
}

void VDStatusArea::ComposeMessage() {
    const std::string text = ComposedText();
    if (text == m_shownMessage) return;
    ShowMessage(text.c_str(), false);
}

void VDStatusArea::ShowMessage(const char* text, bool error) {
    m_failureHeld = false;
    m_shownMessage = text;
    m_messageShowing = true;
    if (m_host.StatusBarShown()) {
        // A message that is no failure does not keep the picture of one
        // shown before it.
        if (error) {
            const LGuiImage image = StatusImage(kErrorImage, QStyle::SP_MessageBoxCritical);
            m_host.SetStatusPartImage(&image);
        } else {
            m_host.SetStatusPartImage(nullptr);
        }
        m_host.SetStatusPartText(text);
    }
    m_host.SetStatusTimer(kTimerMessageHold, kMessageHoldMs);
}

void VDStatusArea::ShowBanner() {
    if (!m_host.StatusBarShown()) return;
    m_host.SetStatusPartImage(nullptr);
    m_host.SetStatusPartText(ProgramBanner().c_str());
}

void VDStatusArea::Restart() {
    m_statusLines[0][0] = m_statusLines[1][0] = 0;
    m_statusPercent = 0;
    m_messageShowing = false;
    m_failureHeld = false;
    m_host.KillStatusTimer(kTimerMessageHold);
    m_host.SetStatusTimer(kTimerBanner, 0);
}

bool VDStatusArea::OnTimer(int id) {
    switch (id) {
    case kTimerBanner:
        if (m_messageShowing) {
            m_host.SetStatusTimer(kTimerBanner, kBannerRetryMs);
            return true;
        }
        ShowBanner();
        m_shownMessage.clear();
        LIniFlushIdle();
        m_host.SetStatusTimer(kTimerBanner, kBannerIntervalMs);
        return true;
    case kTimerMessageHold:
        m_messageShowing = false;
        m_failureHeld = false;
        return true;
    default: return false;
    }
}
