#pragma once
// Named records: services publish their instances under a name; clients open
// the name and wait until it has been published.

void vora_record_init(void);
// The name must stay valid for the life of the system.
void vora_record_create(const char* name, void* data);
void* vora_record_open(const char* name);
void vora_record_close(const char* name);
