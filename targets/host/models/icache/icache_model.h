#pragma once
// The instruction cache of the desktop board at register level: enable,
// the way selection (written only while the cache is off) and invalidation
// with its busy and end flags.
namespace host {

void icache_model_attach();
bool icache_enabled();
bool icache_direct_mapped();

} // namespace host
