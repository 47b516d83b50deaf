#pragma once

#include <cstdint>
#include <string>

// A server endpoint as the settings hold it: "host", "host:port", either with a scheme
// ("http://") or a path after it. The protocol client takes a port from the main host's text
// but always puts the heartbeat port in place of one in the heartbeat host's text, so the
// engine splits the port off both before it hands them over: a port in the text wins over
// `*port`. A port that is not a number in 1..65534 is ignored. Pure; any thread.
void SplitServerEndpoint(const std::wstring& text, std::wstring* host, uint32_t* port);
