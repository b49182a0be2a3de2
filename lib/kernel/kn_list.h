#pragma once
// Intrusive doubly linked lists used by the scheduler and the kernel objects.
// Every node knows the list it is in, so a task can be taken out of whatever
// list holds it in constant time.
#include <cstdint>

struct KnList;

struct KnListNode {
    KnListNode* prev;
    KnListNode* next;
    KnList* list; // null while the node is in no list
    void* owner;
    uint64_t key; // ordering key for sorted lists
};

struct KnList {
    KnListNode head; // sentinel
    uint32_t count;
};

inline void kn_list_init(KnList* list) {
    list->head.prev = &list->head;
    list->head.next = &list->head;
    list->head.list = list;
    list->head.owner = nullptr;
    list->head.key = 0;
    list->count = 0;
}

inline bool kn_list_empty(const KnList* list) {
    return list->count == 0;
}

inline KnListNode* kn_list_first(KnList* list) {
    return list->count ? list->head.next : nullptr;
}

inline void kn_list_insert_before(KnListNode* position, KnListNode* node) {
    node->next = position;
    node->prev = position->prev;
    position->prev->next = node;
    position->prev = node;
    node->list = position->list;
    node->list->count++;
}

inline void kn_list_push_back(KnList* list, KnListNode* node) {
    kn_list_insert_before(&list->head, node);
}

// Sorted by ascending key; a node goes after every node with an equal key, so
// equal keys keep their arrival order.
inline void kn_list_insert_sorted(KnList* list, KnListNode* node) {
    KnListNode* position = list->head.next;
    while(position != &list->head && position->key <= node->key) {
        position = position->next;
    }
    kn_list_insert_before(position, node);
}

inline void kn_list_remove(KnListNode* node) {
    if(!node->list) return;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->list->count--;
    node->list = nullptr;
    node->prev = nullptr;
    node->next = nullptr;
}
