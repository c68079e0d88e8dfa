// The decryption-key dialog: asks for the user key of an enciphered
// dictation container while it is loaded. It names the dictation, shows the
// sender id stored in the container and takes the key in a password field;
// "Decrypt" is enabled only while the field holds text, and an empty key
// keeps the dialog open with a bubble at the field.
//
// Runs modally over the main window. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ui/window/dialog.h"

class LDecryptionKeyDialog : public LDialog {
public:
    static constexpr std::int64_t kMessage = 101;
    static constexpr std::int64_t kGroup = 102;
    static constexpr std::int64_t kSenderId = 103;
    static constexpr std::int64_t kSenderIdLabel = 104;
    static constexpr std::int64_t kKey = 105;
    static constexpr std::int64_t kKeyLabel = 106;
    static constexpr std::uint32_t kCommandKeyChanged = 1003;
    // The longest key taken (in bytes).
    static constexpr std::size_t kMaxKeyLength = 259;

    LDecryptionKeyDialog(const char* dictationName, std::uint32_t senderId)
        : m_name(dictationName ? dictationName : ""),
          m_senderId(senderId) {}

    // True for "Decrypt"; Key() then holds the typed key.
    bool Run(LWindow* parent);
    const std::string& Key() const { return m_key; }

    static void Build(LWindow* window, int x, int y, int topLevel);

protected:
    void OnCreate() override;
    void UpdateControls() override;
    void OnCommand(std::uint32_t command, std::uint32_t detail) override;
    bool CanOK() override;
    void OnHelp() override;

private:
    std::string m_name;
    std::uint32_t m_senderId;
    std::string m_key;
};
