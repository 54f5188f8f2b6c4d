#pragma once
// The data endpoints: the state read and the four changes of stored data.
// Each is a plain function of a fully read request; the route table wraps
// them with the guard.
#include <cstddef>

#include "http_types.h"
#include "server.h"

Reply handleState(Server& server, const Request& request);
Reply handleSettings(Server& server, const Request& request);
Reply handleDraft(Server& server, const Request& request);
Reply handleAddCount(Server& server, const Request& request);
Reply handleDeleteCount(Server& server, const Request& request);

inline constexpr std::size_t maxRecords = 20000;
