#pragma once

#include <cstdint>

// The engine's own changes and the stored sync version (the account's Config SyncVersion, the
// last server version applied). The server takes the next version for every change and reports
// its version in every heartbeat; without this, each commit of the engine's own came back as a
// version the engine had not applied, and cost a change list that found only that commit.
//
// FollowOwnChange: after a change of the engine's own that the server answered with
// `new_version`, the folder it changed being current here (no "need update"): when the stored
// version is the one just before it, nothing else changed in between, so the stored version
// becomes `new_version`. Otherwise it stays, and the heartbeat's change list applies what came
// between. Never raises it past a change not applied; a race with a change list that raises it
// at the same time can only leave it lower, which costs a change list, not a change. Any thread.
void FollowOwnChange(uint64_t new_version);

// The stored sync version of the signed-in account; false when there is no Config row to read
// (no account, or its database is not open). Any thread.
bool ReadStoredSyncVersion(uint64_t* version);
