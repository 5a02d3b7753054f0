// Balanced tree that refuses duplicate keys, and the set node kept in it.
#ifndef COLLECTIONS_ZEPUNIQUEBBT_H
#define COLLECTIONS_ZEPUNIQUEBBT_H

#include <cassert>
#include <new>

#include "collections/zepBBT.h"
#include "zep/zepException.h"

// A tree whose Insert refuses a key that is already present. It owns its
// items: destroying it deletes every item still linked.
template <class T, class KEY, class I, class GETKEY = I, class COMPARE = zepBBTCompare<KEY>>
class zepUniqueBBT : public zepBBT<T, KEY, I, GETKEY, COMPARE> {
  typedef zepBBT<T, KEY, I, GETKEY, COMPARE> Tree;

 public:
  zepUniqueBBT() = default;

  ~zepUniqueBBT() {
    while (I* p = this->First()) this->Remove(p);
  }

  // Links p and returns it, or, when an item with an equal key is already
  // linked, returns that item and leaves p unlinked (still the caller's).
  I* Insert(I* p) {
    assert(p != nullptr);
    bool bEqual = false;
    typename Tree::Link* pBefore = this->Search(GETKEY::GetKey(*p), &bEqual);
    if (bEqual) return Tree::ToItem(pBefore);
    zepBBTImp<T>::InsertAt(Tree::ToLink(p), pBefore != nullptr
                                                ? static_cast<typename Tree::Base*>(pBefore)
                                                : &this->m_oHeader);
    return p;
  }

  // For sets of zepSetNode<KEY>: adds a node holding a copy of the key
  // unless the key is present. *ppFound (when given) receives the node
  // holding the key; the result tells whether the key was added.
  bool AddKey(const KEY& key, I** ppFound = nullptr) {
    I* pNew = nullptr;
    try {
      pNew = new I(key);
    } catch (const std::bad_alloc&) {
      ZEP_THROW(zepOutOfMemoryException, "pNew != NULL");
    }
    I* pHolder = Insert(pNew);
    if (pHolder != pNew) delete pNew;
    if (ppFound != nullptr) *ppFound = pHolder;
    return pHolder == pNew;
  }
};

// An item that holds one key and is its own key extractor.
template <class K, class T = zepBBTNull>
class zepSetNode : public zepBBTNode<T> {
 public:
  explicit zepSetNode(const K& key) : m_key(key) {}

  static const K& GetKey(const zepSetNode& node) { return node.m_key; }

 private:
  K m_key;
};

#endif
