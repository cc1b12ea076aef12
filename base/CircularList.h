// An intrusive, doubly linked ring, through which caches keep their entries in order of
// use. The entries carry the links themselves (derive the entry from TCircularListNode), so
// the list never allocates; it knows its head and its count. An entry is moved by removing
// it and inserting it again. The list does not own its nodes; a node must be in at most one
// list at a time and must stay alive while it is linked.
#pragma once

#include <cstdint>

namespace Galdrimon
{

struct TCircularListNode
{
    TCircularListNode* prev = nullptr;
    TCircularListNode* next = nullptr;
};

class TCircularList
{
public:
    // The first node (null when empty); its prev is the last node.
    TCircularListNode* Head() const { return m_head; }
    uint64_t Count() const { return m_count; }
    bool IsEmpty() const { return m_head == nullptr; }

    // Unlinks a node that is in the list. When it was the head, its successor becomes the
    // head; removing the only node empties the list.
    void Remove(TCircularListNode* node)
    {
        if (node->next == node)
        {
            m_head = nullptr;
            m_count = 0;
        }
        else
        {
            node->prev->next = node->next;
            node->next->prev = node->prev;
            if (m_head == node)
                m_head = node->next;
            m_count--;
        }
        node->prev = node->next = nullptr;
    }

    // Links a node in front of before, or at the end when before is null. Inserting before
    // the head makes the node the new head.
    void InsertBefore(TCircularListNode* node, TCircularListNode* before)
    {
        const bool newHead = m_head == nullptr || before == m_head;
        LinkBefore(node, before);
        if (newHead)
            m_head = node;
    }

    // The same insertion, except that the head never changes (the first node of an empty
    // list still becomes the head). Linking before the head puts the node at the end.
    void LinkBefore(TCircularListNode* node, TCircularListNode* before)
    {
        if (m_head == nullptr)
        {
            node->prev = node->next = node;
            m_head = node;
            m_count = 1;
            return;
        }
        if (before == nullptr)
            before = m_head;
        node->next = before;
        node->prev = before->prev;
        before->prev->next = node;
        before->prev = node;
        m_count++;
    }

private:
    TCircularListNode* m_head = nullptr;
    uint64_t m_count = 0;
};

} // namespace Galdrimon
