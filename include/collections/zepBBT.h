// Intrusive height-balanced (AVL) binary search trees: the library's ordered maps and sets.
#ifndef COLLECTIONS_ZEPBBT_H
#define COLLECTIONS_ZEPBBT_H

#include <cassert>

// The tree never allocates: every item derives from zepBBTNode<T> and carries
// its own links, the tree only links, unlinks and orders them. T is a tag that
// lets one item type sit in trees of different families; zepBBTNull is the
// usual one.
struct zepBBTNull {};

template <class T>
class zepBBTLink;
template <class T>
class zepBBTImp;

// What the tree header and every node share. The header's up points to the
// header itself and its left is the root; a node that is in no tree has a
// null up.
template <class T>
class zepBBTBase {
 public:
  zepBBTBase* m_pUp = nullptr;
  zepBBTLink<T>* m_pLeft = nullptr;

  bool IsHeader() const { return m_pUp == this; }
};

template <class T>
class zepBBTLink : public zepBBTBase<T> {
 public:
  zepBBTLink* m_pRight = nullptr;
  // 0 when the node is its parent's left child (the root counts as the
  // header's left child), 1 when it is the right child.
  unsigned char m_nSide = 0;
  // Height of the right subtree minus height of the left one: -1, 0 or +1
  // at rest, +-2 only inside a rebalancing step.
  signed char m_nBalance = 0;

  zepBBTLink() = default;
  // A copied item is a new item: it starts out in no tree, and assigning
  // one item to another leaves the target's place in its tree alone.
  zepBBTLink(const zepBBTLink&) : zepBBTLink() {}
  zepBBTLink& operator=(const zepBBTLink&) { return *this; }
  // Deleting an item that is still linked keeps its tree valid, so a tree
  // can be emptied by deleting its first item until none is left.
  ~zepBBTLink();
};

// The base class of every item.
template <class T>
class zepBBTNode : public zepBBTLink<T>, public T {};

// The balancing algorithms. They work on links only and never look at keys.
template <class T>
class zepBBTImp {
 public:
  typedef zepBBTBase<T> Base;
  typedef zepBBTLink<T> Link;

  // Links p immediately before 'before' in the order; 'before' is the tree
  // header to link p behind the last node.
  static void InsertAt(Link* p, Base* before) {
    assert(p != nullptr);
    assert(p->m_pUp == nullptr);
    if (before->m_pLeft == nullptr) {
      before->m_pLeft = p;
      p->m_pUp = before;
      p->m_nSide = 0;
    } else {
      Link* pPrevious = before->m_pLeft;
      while (pPrevious->m_pRight != nullptr) pPrevious = pPrevious->m_pRight;
      pPrevious->m_pRight = p;
      p->m_pUp = pPrevious;
      p->m_nSide = 1;
    }
    p->m_pLeft = nullptr;
    p->m_pRight = nullptr;
    p->m_nBalance = 0;
    RebalanceAfterInsert(p);
  }

  // Unlinks p (without deleting it). The node that is physically cut out
  // of the shape is always a leaf; it then takes over the place of the
  // node that leaves.
  static void Remove(Link* pRemove) {
    assert(pRemove != nullptr);
    assert(pRemove->m_pUp != nullptr);
    if (pRemove->m_pLeft != nullptr && pRemove->m_pRight != nullptr) {
      Link* pSuccessor = pRemove->m_pRight;
      while (pSuccessor->m_pLeft != nullptr) pSuccessor = pSuccessor->m_pLeft;
      if (Link* pLeaf = pSuccessor->m_pRight) {
        RebalanceAfterRemove(pLeaf);
        TakeOver(pLeaf, pSuccessor);
      } else {
        RebalanceAfterRemove(pSuccessor);
      }
      TakeOver(pSuccessor, pRemove);
    } else if (Link* pChild = pRemove->m_pLeft != nullptr ? pRemove->m_pLeft : pRemove->m_pRight) {
      // A node with one child is the parent of a leaf.
      RebalanceAfterRemove(pChild);
      TakeOver(pChild, pRemove);
    } else {
      RebalanceAfterRemove(pRemove);
    }
    pRemove->m_pUp = nullptr;
  }

  static void RebalanceAfterInsert(Link* n) {
    for (;;) {
      Base* pParentBase = n->m_pUp;
      if (n->m_nSide == 1) {
        Link* pParent = static_cast<Link*>(pParentBase);
        ++pParent->m_nBalance;
        if (pParent->m_nBalance == 0) return;
        if (pParent->m_nBalance == 2) {
          RotateLeft(pParent);
          return;
        }
        n = pParent;
      } else {
        if (pParentBase->IsHeader()) return;
        Link* pParent = static_cast<Link*>(pParentBase);
        --pParent->m_nBalance;
        if (pParent->m_nBalance == 0) return;
        if (pParent->m_nBalance == -2) {
          RotateRight(pParent);
          return;
        }
        n = pParent;
      }
    }
  }

  // Cuts the leaf n out of its parent and walks up while subtrees got
  // lower, rotating where a balance reaches +-2.
  static void RebalanceAfterRemove(Link* n) {
    ChildSlot(n) = nullptr;
    for (;;) {
      Base* pParentBase = n->m_pUp;
      Link* pTop = nullptr;
      if (n->m_nSide == 0) {
        if (pParentBase->IsHeader()) return;
        Link* pParent = static_cast<Link*>(pParentBase);
        ++pParent->m_nBalance;
        if (pParent->m_nBalance == 1) return;
        if (pParent->m_nBalance == 0) {
          n = pParent;
          continue;
        }
        pTop = RotateLeft(pParent);
      } else {
        Link* pParent = static_cast<Link*>(pParentBase);
        --pParent->m_nBalance;
        if (pParent->m_nBalance == -1) return;
        if (pParent->m_nBalance == 0) {
          n = pParent;
          continue;
        }
        pTop = RotateRight(pParent);
      }
      if (pTop == nullptr) return;
      n = pTop;
    }
  }

  // Forgets the links of a whole subtree without touching the items
  // otherwise. The recursion is as deep as the tree is high.
  static void UnlinkSubtree(Link* p) {
    if (p->m_pLeft != nullptr) {
      UnlinkSubtree(p->m_pLeft);
      p->m_pLeft = nullptr;
    }
    if (p->m_pRight != nullptr) {
      UnlinkSubtree(p->m_pRight);
      p->m_pRight = nullptr;
    }
    p->m_pUp = nullptr;
  }

 private:
  // The parent's pointer to p.
  static Link*& ChildSlot(Link* p) {
    if (p->m_nSide == 0) return p->m_pUp->m_pLeft;
    return static_cast<Link*>(p->m_pUp)->m_pRight;
  }

  // Puts pNew where pOld stands, with pOld's links and balance as they
  // are now.
  static void TakeOver(Link* pNew, Link* pOld) {
    pNew->m_pUp = pOld->m_pUp;
    pNew->m_pLeft = pOld->m_pLeft;
    pNew->m_pRight = pOld->m_pRight;
    pNew->m_nSide = pOld->m_nSide;
    pNew->m_nBalance = pOld->m_nBalance;
    if (pNew->m_pLeft != nullptr) pNew->m_pLeft->m_pUp = pNew;
    if (pNew->m_pRight != nullptr) pNew->m_pRight->m_pUp = pNew;
    ChildSlot(pNew) = pNew;
  }

  // Makes pNew a child of pParent on the given side (pNew may be null).
  static void SetChild(Link* pParent, unsigned char nSide, Link* pNew) {
    if (nSide == 0)
      pParent->m_pLeft = pNew;
    else
      pParent->m_pRight = pNew;
    if (pNew != nullptr) {
      pNew->m_pUp = pParent;
      pNew->m_nSide = nSide;
    }
  }

  // Puts pNew in p's place under p's parent.
  static void Replace(Link* p, Link* pNew) {
    pNew->m_pUp = p->m_pUp;
    pNew->m_nSide = p->m_nSide;
    ChildSlot(pNew) = pNew;
  }

  // Rotations at a node whose balance reached +2 (left) or -2 (right).
  // Each returns the new top of the subtree when the subtree became one
  // level lower, null when it kept its height (only while removing).
  static Link* RotateLeft(Link* p) { return Rotate(p, 1); }
  static Link* RotateRight(Link* p) { return Rotate(p, 0); }

  // nHeavy is the side that is two levels higher: 1 for a left rotation,
  // 0 for its mirror image.
  static Link* Rotate(Link* p, unsigned char nHeavy) {
    const unsigned char nLight = static_cast<unsigned char>(1 - nHeavy);
    const signed char nSign = nHeavy == 1 ? 1 : -1;
    Link* r = Child(p, nHeavy);
    if (r->m_nBalance != -nSign) {
      Replace(p, r);
      SetChild(p, nHeavy, Child(r, nLight));
      SetChild(r, nLight, p);
      if (r->m_nBalance == nSign) {
        p->m_nBalance = 0;
        r->m_nBalance = 0;
        return r;
      }
      p->m_nBalance = nSign;
      r->m_nBalance = static_cast<signed char>(-nSign);
      return nullptr;
    }
    Link* q = Child(r, nLight);
    Replace(p, q);
    SetChild(p, nHeavy, Child(q, nLight));
    SetChild(r, nLight, Child(q, nHeavy));
    SetChild(q, nLight, p);
    SetChild(q, nHeavy, r);
    p->m_nBalance = q->m_nBalance == nSign ? static_cast<signed char>(-nSign) : 0;
    r->m_nBalance = q->m_nBalance == -nSign ? nSign : 0;
    q->m_nBalance = 0;
    return q;
  }

  static Link* Child(Link* p, unsigned char nSide) { return nSide == 0 ? p->m_pLeft : p->m_pRight; }
};

template <class T>
zepBBTLink<T>::~zepBBTLink() {
  if (this->m_pUp != nullptr) zepBBTImp<T>::Remove(this);
}

// The default key comparison: -1, 0 or +1 by the key type's own order
// (numeric order for numbers, unsigned byte order for std::string).
template <class KEY>
struct zepBBTCompare {
  static int Compare(const KEY& a, const KEY& b) {
    if (a < b) return -1;
    if (b < a) return 1;
    return 0;
  }
};

// The tree. I is the item class (derived from zepBBTNode<T>), GETKEY a class
// with a static GetKey(const I&) that returns a reference to the item's key,
// COMPARE a class with a static Compare(a, b) that returns a negative number,
// 0 or a positive number. Duplicate keys are allowed; a new item goes before
// every item with an equal key.
//
// A plain tree does not own its items: destroying it only unlinks them.
template <class T, class KEY, class I, class GETKEY = I, class COMPARE = zepBBTCompare<KEY>>
class zepBBT {
 public:
  typedef zepBBTBase<T> Base;
  typedef zepBBTLink<T> Link;
  typedef zepBBTNode<T> Node;

  zepBBT() { m_oHeader.m_pUp = &m_oHeader; }
  ~zepBBT() { RemoveAll(); }

  // The root points back at the header, so a tree cannot move.
  zepBBT(const zepBBT&) = delete;
  zepBBT& operator=(const zepBBT&) = delete;

  void Insert(I* p) {
    assert(p != nullptr);
    Link* pBefore = Search(GETKEY::GetKey(*p), nullptr);
    zepBBTImp<T>::InsertAt(ToLink(p),
                           pBefore != nullptr ? static_cast<Base*>(pBefore) : &m_oHeader);
  }

  // Links p immediately before 'before', or behind the last item when
  // 'before' is null. Keys are not consulted: the caller keeps the order.
  void InsertAt(I* p, I* before) {
    assert(p != nullptr);
    zepBBTImp<T>::InsertAt(ToLink(p),
                           before != nullptr ? static_cast<Base*>(ToLink(before)) : &m_oHeader);
  }

  // Unlinks the item and deletes it.
  void Remove(I* p) {
    assert(p != nullptr);
    zepBBTImp<T>::Remove(ToLink(p));
    delete p;
  }

  // The first item (in order) whose key compares equal, or null.
  I* Find(const KEY& key) const {
    bool bEqual = false;
    Link* p = Search(key, &bEqual);
    return bEqual ? ToItem(p) : nullptr;
  }

  I* First() const {
    Link* p = m_oHeader.m_pLeft;
    if (p == nullptr) return nullptr;
    while (p->m_pLeft != nullptr) p = p->m_pLeft;
    return ToItem(p);
  }

  // The item after p, null after the last; Next(null) is First().
  I* Next(I* pItem) const {
    if (pItem == nullptr) return First();
    Link* p = ToLink(pItem);
    if (p->m_pRight != nullptr) {
      p = p->m_pRight;
      while (p->m_pLeft != nullptr) p = p->m_pLeft;
      return ToItem(p);
    }
    while (p->m_nSide == 1) p = static_cast<Link*>(p->m_pUp);
    Base* pParent = p->m_pUp;
    if (pParent->IsHeader()) return nullptr;
    return ToItem(static_cast<Link*>(pParent));
  }

  bool IsEmpty() const { return m_oHeader.m_pLeft == nullptr; }

  // Unlinks every item without deleting any; the items stay with whoever
  // holds them and may be inserted again.
  void RemoveAll() {
    if (m_oHeader.m_pLeft != nullptr) zepBBTImp<T>::UnlinkSubtree(m_oHeader.m_pLeft);
    m_oHeader.m_pLeft = nullptr;
  }

  // Deletes every item, first to last; each item unlinks itself.
  void DeleteAll() {
    while (I* p = First()) delete p;
  }

 protected:
  // The first node whose key does not sort before the key (null when
  // there is none); *pEqual tells whether that node's key is equal.
  Link* Search(const KEY& key, bool* pEqual) const {
    Link* pCandidate = nullptr;
    bool bEqual = false;
    for (Link* p = m_oHeader.m_pLeft; p != nullptr;) {
      int nCompare = COMPARE::Compare(GETKEY::GetKey(*ToItem(p)), key);
      if (nCompare < 0) {
        p = p->m_pRight;
      } else {
        pCandidate = p;
        bEqual = nCompare == 0;
        p = p->m_pLeft;
      }
    }
    if (pEqual != nullptr) *pEqual = bEqual;
    return pCandidate;
  }

  // Items with a virtual table place their node behind the table pointer;
  // the casts adjust for that and keep null as null.
  static Link* ToLink(I* p) { return static_cast<Node*>(p); }
  static I* ToItem(Link* p) { return static_cast<I*>(static_cast<Node*>(p)); }

  Base m_oHeader;
};

// A tree that owns its items: destroying it deletes every item still linked.
template <class T, class KEY, class I, class GETKEY = I, class COMPARE = zepBBTCompare<KEY>>
class zepOwningBBT : public zepBBT<T, KEY, I, GETKEY, COMPARE> {
 public:
  zepOwningBBT() = default;
  ~zepOwningBBT() { this->DeleteAll(); }
};

#endif
