// Balanced tree: shape invariants, order of equal keys, ownership of items.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "collections/zepBBT.h"
#include "collections/zepBBTCompareBSTR.h"
#include "collections/zepUniqueBBT.h"
#include "strings/zepNotBSTRImp.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepBstr.h"

namespace {

// The link view of a node, with the up, left, right, side and balance fields the shape checks
// read.
typedef zepBBTLink<zepBBTNull> Link;

// Counts deletions so tests can tell unlinking from deleting.
int g_nDeleted = 0;

// tag tells apart items with equal keys; GetKey is how the tree reads the key; the destructor
// counts into g_nDeleted.
struct Item : zepBBTNode<zepBBTNull> {
  Item(int k, int t = 0) : key(k), tag(t) {}
  ~Item() { ++g_nDeleted; }
  static const int& GetKey(const Item& item) { return item.key; }
  int key;
  int tag;
};

// Keys of the VirtualItems in the order they were destroyed, to check the order of DeleteAll.
std::vector<int> g_deletedKeys;

// An item with a virtual table: its node does not start at the item's address.
struct VirtualItem : zepBBTNode<zepBBTNull> {
  explicit VirtualItem(int k) : key(k) {}
  virtual ~VirtualItem() { g_deletedKeys.push_back(key); }
  static const int& GetKey(const VirtualItem& item) { return item.key; }
  int key;
};

struct DerivedVirtualItem : VirtualItem {
  // Counts its own destruction, showing whether a delete through the base reaches the derived
  // destructor.
  DerivedVirtualItem(int k, int* pDestroyed) : VirtualItem(k), m_pDestroyed(pDestroyed) {}
  ~DerivedVirtualItem() override { ++*m_pDestroyed; }
  int* m_pDestroyed;
};

// Tree holds items without owning them; OwningTree deletes what it still holds at its end;
// UniqueTree also deletes them and refuses a second item with a key already present.
typedef zepBBT<zepBBTNull, int, Item> Tree;
typedef zepOwningBBT<zepBBTNull, int, Item> OwningTree;
typedef zepUniqueBBT<zepBBTNull, int, Item> UniqueTree;

// Checks up, side and balance of every link against the shape and the key
// order, and returns the height of the subtree.
int CheckSubtree(const Link* p, const zepBBTBase<zepBBTNull>* pParent, unsigned char nSide,
                 std::vector<int>& keys) {
  // An empty subtree has height 0, so a leaf has height 1 and balance 0.
  if (p == nullptr) return 0;
  // Each node must point back at its parent and record its side, 0 for left and 1 for right; the
  // root is expected at side 0.
  EXPECT_EQ(p->m_pUp, pParent);
  EXPECT_EQ(p->m_nSide, nSide);
  int nLeft = CheckSubtree(p->m_pLeft, p, 0, keys);
  // The key is pushed between the two recursions, so keys come out in in-order sequence; the cast
  // goes through the node base to reach the Item.
  keys.push_back(static_cast<const Item*>(static_cast<const zepBBTNode<zepBBTNull>*>(p))->key);
  int nRight = CheckSubtree(p->m_pRight, p, 1, keys);
  // Balance is right height minus left height: a node with only a right leaf has balance 1 - 0 =
  // 1.
  EXPECT_EQ(p->m_nBalance, nRight - nLeft);
  EXPECT_LE(std::abs(nRight - nLeft), 1);
  return 1 + std::max(nLeft, nRight);
}

const Link* RootOf(const Item* pAny) {
  const zepBBTBase<zepBBTNull>* p = static_cast<const zepBBTNode<zepBBTNull>*>(pAny);
  while (!p->m_pUp->IsHeader()) p = p->m_pUp;
  return static_cast<const Link*>(p);
}

// Validates the whole tree and returns its height; the keys come out in
// in-order sequence and must agree with the iteration.
int CheckTree(const Tree& tree, std::vector<int>* pKeys = nullptr) {
  std::vector<int> keys;
  int nHeight = 0;
  // An empty tree has no root, so its height is 0 and keys stays empty; the sorted and walk checks
  // still run.
  if (Item* pFirst = tree.First()) {
    const Link* pRoot = RootOf(pFirst);
    nHeight = CheckSubtree(pRoot, pRoot->m_pUp, 0, keys);
  }
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  std::vector<int> walked;
  for (Item* p = tree.First(); p != nullptr; p = tree.Next(p)) walked.push_back(p->key);
  // First and Next must visit exactly the keys the shape walk found, in the same order.
  EXPECT_EQ(walked, keys);
  if (pKeys != nullptr) *pKeys = keys;
  return nHeight;
}

// The state an item is left in by RemoveAll, by a plain tree's end, or by a refused unique insert.
bool IsUnlinked(const Item& item) {
  return item.m_pUp == nullptr && item.m_pLeft == nullptr && item.m_pRight == nullptr;
}

TEST(BBT, EmptyTree) {
  Tree tree;
  EXPECT_TRUE(tree.IsEmpty());
  EXPECT_EQ(tree.First(), nullptr);
  // Next(nullptr) on an empty tree returns null, and RemoveAll and DeleteAll on nothing must just
  // return.
  EXPECT_EQ(tree.Next(nullptr), nullptr);
  EXPECT_EQ(tree.Find(1), nullptr);
  tree.RemoveAll();
  tree.DeleteAll();
  EXPECT_TRUE(tree.IsEmpty());
}

TEST(BBT, AscendingAndDescendingInsertionsStayBalanced) {
  for (bool bAscending : {true, false}) {
    SCOPED_TRACE(bAscending ? "ascending" : "descending");
    OwningTree tree;
    for (int i = 1; i <= 1000; ++i) tree.Insert(new Item(bAscending ? i : 1001 - i));
    std::vector<int> keys;
    int nHeight = CheckTree(tree, &keys);
    // An AVL tree of n nodes is lower than about 1.44 log2(n + 2); for 1000 items that bound is
    // about 14.
    EXPECT_LE(nHeight, 14);
    ASSERT_EQ(keys.size(), 1000u);
    EXPECT_EQ(keys.front(), 1);
    EXPECT_EQ(keys.back(), 1000);
    EXPECT_EQ(tree.Find(500)->key, 500);
    EXPECT_EQ(tree.Find(0), nullptr);
    EXPECT_EQ(tree.Find(1001), nullptr);
  }
}

// Random insertions and removals against a reference multiset, with the
// shape checked after every step: exercises every rotation on both paths.
TEST(BBT, RandomInsertAndRemoveKeepInvariants) {
  std::mt19937 random(12345);
  OwningTree tree;
  std::multimap<int, Item*> reference;
  for (int step = 0; step < 4000; ++step) {
    // Three steps in five insert, and an empty reference forces an insert, so the tree grows while
    // still shrinking often.
    bool bInsert = reference.empty() || random() % 5 < 3;
    if (bInsert) {
      // Keys fall in 0 to 199, so over 4000 steps many keys repeat and the equal-key paths are
      // taken.
      int key = static_cast<int>(random() % 200);
      Item* p = new Item(key);
      tree.Insert(p);
      reference.emplace(key, p);
    } else {
      auto it = reference.begin();
      std::advance(it, random() % reference.size());
      Item* p = it->second;
      // Deleting a linked item of an owning tree must unlink it and rebalance, just as Remove
      // does.
      reference.erase(it);
      // Alternate the two ways out of a tree: Remove and deleting the item.
      if (step % 2 == 0)
        tree.Remove(p);
      else
        delete p;
    }
    std::vector<int> keys;
    CheckTree(tree, &keys);
    std::vector<int> expected;
    for (auto& entry : reference) expected.push_back(entry.first);
    ASSERT_EQ(keys, expected) << "step " << step;
    // Stops at the first failing step rather than repeat the failure for every later one.
    if (HasFailure()) return;
  }
}

TEST(BBT, EqualKeysIterateNewestFirst) {
  Item a1(7, 1), a2(7, 2), a3(7, 3), low(3), high(9);
  Tree tree;
  // Key 7 goes in with tags 1, 2 and 3; iteration gives 3, 2, 1, so each equal key goes before
  // those already present, and Find returns the newest.
  for (Item* p : {&low, &a1, &high, &a2, &a3}) tree.Insert(p);
  std::vector<int> tags;
  for (Item* p = tree.First(); p != nullptr; p = tree.Next(p)) tags.push_back(p->tag);
  EXPECT_EQ(tags, (std::vector<int>{0, 3, 2, 1, 0}));
  EXPECT_EQ(tree.Find(7), &a3);
  CheckTree(tree);
}

TEST(BBT, UniqueTreeRefusesPresentKey) {
  g_nDeleted = 0;
  {
    UniqueTree tree;
    Item* a1 = new Item(7, 1);
    Item* a2 = new Item(7, 2);
    Item* a3 = new Item(7, 3);
    // Insert returns the item that holds the key afterwards: the new one when it goes in, the
    // present one when refused.
    EXPECT_EQ(tree.Insert(a1), a1);
    EXPECT_EQ(tree.Insert(a2), a1);
    // A refused item stays unlinked and is still the caller's, hence the deletes of a2 and a3,
    // counted as the 2.
    EXPECT_TRUE(IsUnlinked(*a2));
    delete a2;
    Item* pFive = new Item(5);
    EXPECT_EQ(tree.Insert(pFive), pFive);
    EXPECT_EQ(tree.Insert(a3), a1);
    delete a3;
    EXPECT_EQ(tree.First()->key, 5);
    EXPECT_EQ(tree.Next(tree.First()), a1);
    EXPECT_EQ(g_nDeleted, 2);
  }
  // The unique tree owns what it holds.
  EXPECT_EQ(g_nDeleted, 4);
}

TEST(BBT, InsertAtPlacesWithoutKeys) {
  Item a(1), b(2), c(3), d(4);
  Tree tree;
  // InsertAt puts an item before the given one, or at the end for nullptr: b; b d; a b d; a b c d.
  tree.InsertAt(&b, nullptr);
  tree.InsertAt(&d, nullptr);
  tree.InsertAt(&a, &b);
  tree.InsertAt(&c, &d);
  std::vector<int> keys;
  CheckTree(tree, &keys);
  EXPECT_EQ(keys, (std::vector<int>{1, 2, 3, 4}));
}

TEST(BBT, RemovingNodeWithTwoChildrenPromotesSuccessor) {
  g_nDeleted = 0;
  Tree tree;
  Item* items[5];
  int keys[5] = {20, 10, 30, 25, 40};
  // Inserting 20, 10, 30, 25, 40 needs no rotation: 20 stays at the root with 10 and 30 under it
  // and 25 and 40 under 30.
  for (int i = 0; i < 5; ++i) tree.Insert(items[i] = new Item(keys[i]));
  const Link* pRoot = RootOf(items[0]);
  ASSERT_EQ(pRoot, static_cast<Link*>(items[0]));
  tree.Remove(items[0]);
  // Remove deletes the item even on a plain tree, unlike RemoveAll.
  EXPECT_EQ(g_nDeleted, 1);
  // 25, the successor of 20, now stands at the root.
  EXPECT_EQ(RootOf(items[1]), static_cast<Link*>(items[3]));
  std::vector<int> left;
  CheckTree(tree, &left);
  EXPECT_EQ(left, (std::vector<int>{10, 25, 30, 40}));
  // A plain tree does not delete at its end, so the remaining items are freed here.
  tree.DeleteAll();
}

TEST(BBT, RemovingRootOfTwoItemTreeLeavesBalancedRoot) {
  Tree tree;
  Item* pRoot = new Item(1);
  Item other(2);
  tree.Insert(pRoot);
  tree.Insert(&other);
  // 2 hangs to the right of the root 1; once 1 is removed, 2 is the root with no children and
  // balance 0.
  tree.Remove(pRoot);
  EXPECT_EQ(RootOf(&other), static_cast<Link*>(&other));
  EXPECT_EQ(other.m_nBalance, 0);
  EXPECT_EQ(tree.First(), &other);
  EXPECT_EQ(tree.Next(&other), nullptr);
}

TEST(BBT, DeletingLinkedItemKeepsTreeValid) {
  OwningTree tree;
  std::vector<Item*> items;
  for (int i = 0; i < 50; ++i) {
    items.push_back(new Item(i));
    tree.Insert(items.back());
  }
  // Deleting a middle item and the first item while linked both leave a valid tree and keep the
  // item count right.
  delete items[25];
  delete items[0];
  std::vector<int> keys;
  CheckTree(tree, &keys);
  EXPECT_EQ(keys.size(), 48u);
  EXPECT_EQ(tree.Find(25), nullptr);
  EXPECT_EQ(tree.First()->key, 1);
}

TEST(BBT, RemoveAllUnlinksForReuse) {
  g_nDeleted = 0;
  Item a(1), b(2), c(3);
  Tree first;
  for (Item* p : {&a, &b, &c}) first.Insert(p);
  // RemoveAll unlinks without deleting, so the items can go into another tree straight away, in
  // any order.
  first.RemoveAll();
  EXPECT_TRUE(first.IsEmpty());
  EXPECT_EQ(g_nDeleted, 0);
  for (Item* p : {&a, &b, &c}) EXPECT_TRUE(IsUnlinked(*p));
  Tree second;
  for (Item* p : {&c, &a, &b}) second.Insert(p);
  std::vector<int> keys;
  CheckTree(second, &keys);
  EXPECT_EQ(keys, (std::vector<int>{1, 2, 3}));
}

TEST(BBT, OwnershipOnDestruction) {
  g_nDeleted = 0;
  Item a(1), b(2);
  {
    Tree plain;
    plain.Insert(&a);
    plain.Insert(&b);
  }
  EXPECT_EQ(g_nDeleted, 0);
  EXPECT_TRUE(IsUnlinked(a));
  EXPECT_TRUE(IsUnlinked(b));
  {
    OwningTree owning;
    for (int i = 0; i < 10; ++i) owning.Insert(new Item(i));
  }
  EXPECT_EQ(g_nDeleted, 10);
}

TEST(BBT, DeleteAllGoesInKeyOrderThroughVirtualDestructor) {
  typedef zepBBT<zepBBTNull, int, VirtualItem> VirtualTree;
  int nDerived = 0;
  g_deletedKeys.clear();
  VirtualTree tree;
  VirtualItem* pDerived = new DerivedVirtualItem(2, &nDerived);
  // The link sits behind the virtual-table pointer, not at the item's address.
  ASSERT_NE(static_cast<void*>(pDerived),
            static_cast<void*>(static_cast<zepBBTNode<zepBBTNull>*>(pDerived)));
  // Find returning pDerived shows the tree gets from the node back to the item across the offset
  // of the virtual-table pointer.
  tree.Insert(new VirtualItem(3));
  tree.Insert(pDerived);
  tree.Insert(new VirtualItem(1));
  EXPECT_EQ(tree.Find(2), pDerived);
  std::vector<int> keys;
  for (VirtualItem* p = tree.First(); p != nullptr; p = tree.Next(p)) keys.push_back(p->key);
  EXPECT_EQ(keys, (std::vector<int>{1, 2, 3}));
  // DeleteAll deletes in key order and through the virtual destructor, so the derived destructor
  // runs once.
  tree.DeleteAll();
  EXPECT_TRUE(tree.IsEmpty());
  EXPECT_EQ(g_deletedKeys, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(nDerived, 1);
}

TEST(BBT, StringSetAddsEachKeyOnce) {
  typedef zepSetNode<std::string> Node;
  zepUniqueBBT<zepBBTNull, std::string, Node> set;
  Node* pFound = nullptr;
  // AddKey answers true when it adds the key and false when it is present; either way pFound gets
  // the node holding the key, and it may be left out.
  EXPECT_TRUE(set.AddKey("b", &pFound));
  Node* pB = pFound;
  EXPECT_EQ(Node::GetKey(*pB), "b");
  EXPECT_TRUE(set.AddKey("a"));
  EXPECT_TRUE(set.AddKey(std::string("\xC3\xA9")));
  EXPECT_FALSE(set.AddKey("b", &pFound));
  EXPECT_EQ(pFound, pB);
  std::vector<std::string> keys;
  for (Node* p = set.First(); p != nullptr; p = set.Next(p)) keys.push_back(Node::GetKey(*p));
  // Bytes compare unsigned: the two-byte form sorts after ASCII.
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "\xC3\xA9"}));
}

TEST(BBT, NumericCompare) {
  // Compare answers -1, 0 or 1; unsigned values compare by value, so 65535 and 4000000000 do not
  // wrap to negatives, and strings compare by bytes, a prefix first.
  EXPECT_EQ(zepBBTCompare<unsigned short>::Compare(1, 65535), -1);
  EXPECT_EQ(zepBBTCompare<unsigned long>::Compare(4000000000ul, 1), 1);
  EXPECT_EQ(zepBBTCompare<unsigned long>::Compare(7, 7), 0);
  EXPECT_EQ(zepBBTCompare<std::string>::Compare("ab", "abc"), -1);
  EXPECT_EQ(zepBBTCompare<std::string>::Compare("\x80", "a"), 1);
}

}  // namespace

namespace {

// An item keyed by a 16-bit string, as the path predicates are.
struct NamedItem : zepBBTNode<zepBBTNull> {
  explicit NamedItem(const char16_t* name) {
    // A null name leaves m_name without a string, which sorts before every other key, the empty
    // one included.
    if (name != nullptr)
      m_name.Attach(SysAllocStringLen(name, std::char_traits<char16_t>::length(name)));
  }
  static const CComBSTR& GetKey(const NamedItem& item) { return item.m_name; }
  CComBSTR m_name;
};

TEST(BBTCompare, BstrKeysSortByUnitsWithNullFirst) {
  zepOwningBBT<zepBBTNull, CComBSTR, NamedItem> tree;
  for (const char16_t* name : {u"ab", u"a", static_cast<const char16_t*>(nullptr), u"B", u""})
    tree.Insert(new NamedItem(name));
  std::vector<std::u16string> names;
  for (NamedItem* p = tree.First(); p != nullptr; p = tree.Next(p))
    names.push_back(p->m_name.m_str != nullptr ? std::u16string(p->m_name.m_str) : u"(null)");
  // Units compare by value: "" first, then "B" (0x42) before "a" (0x61), and "a" before its
  // extension "ab".
  EXPECT_EQ(names, (std::vector<std::u16string>{u"(null)", u"", u"B", u"a", u"ab"}));
  CComBSTR key;
  key = "a";
  ASSERT_NE(tree.Find(key), nullptr);
  EXPECT_EQ(std::u16string(tree.Find(key)->m_name.m_str), u"a");
}

// Narrow-string keys under a strcmp order, as the providers' maps use them:
// a key without text is the empty string.
struct NarrowItem : zepBBTNode<zepBBTNull> {
  explicit NarrowItem(const char* key) : m_key(key) {}
  static const zepNotBSTRImp<char>& GetKey(const NarrowItem& item) { return item.m_key; }
  static int Compare(const zepNotBSTRImp<char>& a, const zepNotBSTRImp<char>& b) {
    return std::strcmp(a.c_str(), b.c_str());
  }
  zepNotBSTRImp<char> m_key;
};

TEST(BBTCompare, NarrowKeyWithoutTextEqualsEmptyText) {
  zepUniqueBBT<zepBBTNull, zepNotBSTRImp<char>, NarrowItem, NarrowItem, NarrowItem> tree;
  NarrowItem* pNull = new NarrowItem(nullptr);
  ASSERT_EQ(tree.Insert(pNull), pNull);
  NarrowItem* pEmpty = new NarrowItem("");
  // The empty key matches the key built without text, so Insert returns pNull and pEmpty, left
  // unlinked, is deleted here while the tree keeps pNull.
  EXPECT_EQ(tree.Insert(pEmpty), pNull);
  delete pEmpty;
  EXPECT_EQ(tree.Find(zepNotBSTRImp<char>("")), pNull);
}

}  // namespace
