#pragma once
// The routes that need no page token: the page itself, the icon and the probe.
#include "http_types.h"
#include "server.h"

Reply handleIndex(Server& server, const Request& request);
Reply handleIcon(Server& server, const Request& request);
Reply handleHello(Server& server, const Request& request);
