// The delivery mark: once the peer has accepted a send (the SMTP server's
// reply to the message, the sendmail tool's exit status 0, the FTP rename,
// the finished folder copy, the command's exit status 0, the hosted
// server's recording id), the send job appends the dictation's row to the
// day's sent log (sent_log.h), at that moment, and then writes the status
// text it earned into the dictation's key/value file ("Send"/"Delivered")
// before anything else: one row per delivery. The outbox worker that finds
// the mark on a record's dictation finishes the send without delivering it
// again, so a run killed after the delivery and before the record was taken
// off does not reach the typist twice; it clears the mark once the record is
// off. The sending task and every send job clear it before a new attempt
// (false: it could not be cleared).
//
// Before it delivers, the send job also records the file it built for the
// attempt ("Send"/"File"), so that finishing a delivered send does what the
// job would have done after the delivery: the recipient's backup copy of
// that file and its removal from the Send folder.
//
// An e-mail sent to each address on its own (direct delivery) is delivered
// at its first address's acceptance: that gives the row and the mark, and
// each acceptance keeps which addresses have it and which do not yet, so
// that a send finished after its run ended tells those as not reached. The
// addresses not reached stay kept as missed until their telling has reached
// the person (the outbox worker forgets them once the window has the
// message): a run that ended first, by a kill or a quit that took the window
// away, leaves them with the mark for the next start to tell.
//
// A run that ends after the delivery and before the row has neither row nor
// mark: the next start delivers the dictation again and logs that delivery.
// One that ends between the row and the mark delivers it again too, and both
// deliveries have their row. Once the mark is written the row is there, so
// finishing a marked send logs nothing.
//
// Called on the thread of the send (the outbox worker, a send task) and at
// start-up before the worker runs (stranded_sends.h).
#pragma once

#include <string>
#include <vector>

class LDictation;
class LTaskContext;

// The sent log's row, then the mark; once per delivery.
void LSendMarkDelivered(LDictation& d, const char* statusText);
// The addresses of the e-mail as they stand at an acceptance, written
// before the mark that the first acceptance brings.
void LSendRecordAddresses(LDictation& d, const std::vector<std::string>& reached,
                          const std::vector<std::string>& missed);
// Whether the dictation keeps addresses its delivered send (the mark is
// there) missed and has not told yet.
bool LSendHasMissedAddresses(const char* ddfPath);
// Their telling reached the person: none is kept as missed any more (false:
// that could not be written).
bool LSendForgetMissedAddresses(const char* ddfPath);
// The file built for this attempt, recorded before it is delivered.
void LSendRecordBuiltFile(LDictation& d, const char* path);
// Empties the mark, the recorded file and the addresses.
bool LSendClearDeliveredMark(const char* ddfPath);
// With the mark found: the recorded file, when it is still in the
// dictation's folder, is copied to the recipient's backup folder (when the
// recipient asks for a copy) and removed; then the status text and sent time
// are set, "Sending" is cleared and the dictation saved, as after its send.
// Nothing is delivered, and nothing logged: the row came before the mark.
// Each address kept as missed is told through the task as not reached.
// False without a mark.
bool LSendFinishDelivered(LTaskContext& task, LDictation& d);

// The steps after a delivery, shared with the send job: the backup copy of
// the built file into the recipient's "BackupFolder" when its "Backup" is on
// (a failed copy is logged; the send still counts), and the built file's
// removal (logged when it fails).
void LSendKeepBackupCopy(LTaskContext& task, const char* recipientKey, const char* builtFile);
void LSendRemoveBuiltFile(const char* builtFile);
