// The delivery mark: once the peer has accepted a send (the SMTP server's
// reply to the message, the FTP rename, the finished folder copy, the
// command's exit status 0, the hosted server's recording id), the send job
// writes the status text it earned into the dictation's key/value file
// ("Send"/"Delivered") before anything else. The outbox worker that finds
// the mark on a record's dictation finishes the send without delivering it
// again, so a run killed after the delivery and before the record was taken
// off does not reach the typist twice; it clears the mark once the record is
// off. The sending task and every send job clear it before a new attempt
// (false: it could not be cleared).
#pragma once

class LDictation;

void LSendMarkDelivered(LDictation& d, const char* statusText);
bool LSendClearDeliveredMark(const char* ddfPath);
// With the mark found: the status text and sent time are set, "Sending" is
// cleared and the dictation saved, as after its send. False without a mark.
bool LSendFinishDelivered(LDictation& d);
