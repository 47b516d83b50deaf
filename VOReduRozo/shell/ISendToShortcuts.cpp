/*
 * Keeps the installed Send To helpers in one atomic pointer that any thread may read or replace.
 */
#include "VOReduRozo/shell/ISendToShortcuts.h"

#include <atomic>

namespace {

std::atomic<ISendToShortcuts*> g_sendToShortcuts{nullptr};

}  // namespace

ISendToShortcuts* GetSendToShortcuts() { return g_sendToShortcuts.load(); }

void SetSendToShortcuts(ISendToShortcuts* shortcuts) { g_sendToShortcuts.store(shortcuts); }
