#pragma once
// The "counts" member of the state reply, held as one text for the whole record
// list: the records themselves hold only their data.json lines. The first state
// read after a change of the list moves the text along with it (a new record's
// compact form appended, removed ones spliced out), in place when no reply is
// sending it, else in a new text while the replies keep the old one. Saves
// leave it alone, so they cost what they did before there was a text to keep.
#include <memory>
#include <string>

#include "server.h"

// Brings data.countsText to data.counts: the records kept from the list the
// text was of keep their bytes, the records new to it are compacted from their
// layout. The caller holds mu for the server's store, or owns `data`.
void followCountsLocked(AppData& data);

// The text of data.counts for a reply, brought up to date first. It is not
// changed for as long as the reply holds it. The caller holds mu.
std::shared_ptr<const std::string> lendCountsLocked(AppData& data);

// The count text of a list made at once, as followCountsLocked would have made
// it ("[" and the compact records joined by commas and "]", "null" for none).
CountsText countsTextOf(RecordList list, std::string text);
