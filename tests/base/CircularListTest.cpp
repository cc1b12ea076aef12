/*
 * Tests a ring list whose links are part of the entries themselves, so the entries are local
 * variables that the list connects but does not copy. After inserts and removals, Order turns the
 * ring into a string of names, so that one comparison checks the sequence and the links in both
 * directions.
 */
#include "base/CircularList.h"

#include <gtest/gtest.h>

#include <string>

using namespace Galdrimon;

namespace
{

// Deriving from the node lets a static_cast lead from a link back to its entry, which is valid
// because the lists here hold nothing but TEntry objects.
struct TEntry : TCircularListNode
{
    explicit TEntry(char name) : name(name) {}
    char name;
};

// The names from the head round the ring, checked in both directions.
std::string Order(const TCircularList& list)
{
    std::string forward;
    const TCircularListNode* node = list.Head();
    // Count bounds the walk, so a ring that does not close ends the loop and fails the check below
    // instead of running on.
    for (uint64_t i = 0; node && i < list.Count(); i++, node = node->next)
        forward += static_cast<const TEntry*>(node)->name;
    EXPECT_EQ(node, list.Head()) << "the ring does not close after Count nodes";
    std::string backward;
    node = list.Head();
    // The first step back from the head reaches the last node, so for ABC the names come as C, B,
    // A and each goes in front.
    for (uint64_t i = 0; node && i < list.Count(); i++)
    {
        node = node->prev;
        backward.insert(backward.begin(), static_cast<const TEntry*>(node)->name);
    }
    EXPECT_EQ(forward, backward);
    return forward;
}

} // namespace

TEST(TCircularList, InsertAndRemove)
{
    TEntry a('A'), b('B'), c('C'), d('D');
    TCircularList list;
    EXPECT_TRUE(list.IsEmpty());
    list.InsertBefore(&a, nullptr);
    list.InsertBefore(&b, nullptr);
    list.InsertBefore(&c, nullptr);
    EXPECT_EQ(Order(list), "ABC");
    // Inserting before the head makes the new node the head, while a null position appends.
    list.InsertBefore(&d, list.Head());
    EXPECT_EQ(Order(list), "DABC");
    EXPECT_EQ(list.Count(), 4u);
    list.Remove(&d);
    EXPECT_EQ(Order(list), "ABC");
    list.InsertBefore(&d, &c);
    EXPECT_EQ(Order(list), "ABDC");
    list.Remove(&d);

    list.Remove(&a);  // the head: its successor becomes the head
    EXPECT_EQ(Order(list), "BC");
    EXPECT_EQ(list.Head(), &b);
    list.Remove(&c);
    EXPECT_EQ(Order(list), "B");
    list.Remove(&b);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.Head(), nullptr);
}

TEST(TCircularList, LinkBeforeKeepsTheHead)
{
    TEntry a('A'), b('B'), c('C'), d('D');
    TCircularList list;
    list.LinkBefore(&a, nullptr);  // the first node still becomes the head
    EXPECT_EQ(list.Head(), &a);
    // In a ring the place before the head is also the end. LinkBefore leaves A as the head, so B
    // comes last; InsertBefore would have put B first.
    list.LinkBefore(&b, list.Head());
    list.LinkBefore(&c, nullptr);
    EXPECT_EQ(Order(list), "ABC");
    list.LinkBefore(&d, &b);
    EXPECT_EQ(Order(list), "ADBC");

    // Moving an entry to the end, as a cache does on use.
    list.Remove(&a);
    // Removing A has made D the head, so linking before the head now puts A last.
    list.LinkBefore(&a, list.Head());
    EXPECT_EQ(Order(list), "DBCA");
}
