// VDSendCommands: sending the selected dictations to a recipient from the
// main window, the recipients' pop-up menu, and the send queue's worker
// that does the sending in the background: made when the window is, started
// once it is up, and asked about (wait, cancel or leave the records queued)
// when the window closes while it still sends.
//
// The main window owns one; the part reaches the list, the notes and the
// transport only through its host. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class LDictation;
class LDictationReportListener;
class LSendQueueThread;
class LTaskContext;
class LWindow;

// What sending needs of the main window.
class VDSendCommandsHost {
public:
    virtual ~VDSendCommandsHost() = default;
    // The window the messages, questions, menu and send tasks belong to.
    virtual LWindow& SendWindow() = 0;
    // The list is built (nothing is sent before).
    virtual bool ListReady() = 0;
    virtual int RowCount() = 0;
    virtual int SelectedCount() = 0;
    // The selected rows' list ids, in row order.
    virtual void SelectedIds(std::vector<std::int32_t>& ids) = 0;
    virtual LDictation* FindDictation(std::int32_t listId) = 0;
    // The transport stops (a dictation is not sent while it plays or records).
    virtual void StopTransport() = 0;
    // Pending notes written into their dictation.
    virtual void CommitNotes() = 0;
    // The list reloaded after a send moved dictations away.
    virtual void RefreshList() = 0;
    virtual void NewDictation() = 0;
    // The program quits with nobody to ask.
    virtual bool IsUnattendedQuit() = 0;
};

class VDSendCommands {
public:
    // The recipients' menu items: recipient n (0..254) is this + n, a range
    // no other command uses.
    static constexpr std::uint32_t kSendToRecipientFirst = 7700;

    explicit VDSendCommands(std::unique_ptr<VDSendCommandsHost> host);
    ~VDSendCommands();
    VDSendCommands(const VDSendCommands&) = delete;
    VDSendCommands& operator=(const VDSendCommands&) = delete;

    // ---- the send queue's worker ----
    // Makes the worker on the Send folder's outbox (records left from the
    // last run wait until StartQueue); its reports reach the listener, its
    // messages about a dictation the dictations' listener.
    void OpenQueue(LTaskContext* listener, LDictationReportListener* dictations);
    void StartQueue();
    // The worker, null before OpenQueue and after CloseQueue.
    LSendQueueThread* Queue() { return m_queue.get(); }
    // The worker ends with the records still queued.
    void CloseQueue();
    // Stops the worker, its current send cancelled, within a bounded wait
    // (the record stays queued for the next run).
    void StopQueue();
    // The can-close check: asks while the worker still sends. The question
    // goes by itself once the send has ended, and the quit goes on.
    bool CanClose();

    // ---- sending ----
    // New dictation, send to default, send menu, send to new, send to
    // recipient n: true when the id was one of them.
    bool OnCommand(std::uint32_t command);
    // False when a selected dictation has no audio to send; tell names it in
    // a message box.
    bool SelectedHaveAudio(bool tell);
    // Sends every selected dictation to the recipient (0-based index).
    bool SendSelected(std::uint8_t recipient);
    // After a send of the selection failed: names the selected dictations
    // from first on, which were not sent, in a box and the debug log.
    void TellNotSentAfterFailure(const std::vector<std::int32_t>& ids, std::size_t first);
    bool SendToDefault();
    bool SendToNewRecipient();
    static bool RunRecipientProperties(LWindow* parent, std::uint8_t index);
    // The recipients' pop-up menu at the mouse.
    void ShowSendMenu();

private:
    std::unique_ptr<VDSendCommandsHost> m_host;
    std::unique_ptr<LSendQueueThread> m_queue;
};
