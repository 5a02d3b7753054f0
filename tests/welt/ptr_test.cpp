// The owning interface pointer keeps exactly the references it says it does.
#include <gtest/gtest.h>

#include <memory>

#include "welt/weltPtr.h"
#include "welt_fakes.h"

namespace {

// Records the pointer's state at the moment its object is released.
class CWatchedUnknown : public CCountingUnknown {
 public:
  // Records whether the watching pointer was already empty when this object's Release ran, which
  // shows the order in which the pointer clears itself.
  uint32_t Release() override {
    if (watcher != nullptr) emptyDuringRelease = !*watcher;
    return CCountingUnknown::Release();
  }
  weltPtr<IUnknown>* watcher = nullptr;
  bool emptyDuringRelease = false;
};

TEST(PtrTest, ConstructionAndDestructionBalance) {
  CCountingUnknown object;
  {
    weltPtr<IUnknown> empty;
    EXPECT_TRUE(!empty);
    weltPtr<IUnknown> held(&object);
    // The counting object starts at 1; construction adds one and each copy adds one, while a move
    // only transfers a reference.
    EXPECT_EQ(object.count, 2);
    EXPECT_FALSE(!held);
    weltPtr<IUnknown> copy(held);
    EXPECT_EQ(object.count, 3);
    weltPtr<IUnknown> moved(std::move(copy));
    EXPECT_EQ(object.count, 3);
    EXPECT_TRUE(!copy);
    EXPECT_EQ(static_cast<IUnknown*>(moved), &object);
    EXPECT_FALSE(moved != &object);
    EXPECT_TRUE(moved != nullptr);
  }
  // Every pointer's reference is given back at scope end, leaving the starting 1.
  EXPECT_EQ(object.count, 1);
}

TEST(PtrTest, Assignment) {
  CCountingUnknown first, second;
  weltPtr<IUnknown> pointer(&first);
  pointer = &first;  // the pointer already held
  EXPECT_EQ(first.count, 2);
  pointer = *&pointer;  // self-assignment, spelled so the compiler lets it through
  EXPECT_EQ(first.count, 2);
  pointer = &second;
  EXPECT_EQ(first.count, 1);
  EXPECT_EQ(second.count, 2);
  weltPtr<IUnknown> other(&first);
  pointer = other;
  // first has its starting 1 plus the references held by other and pointer; second drops back to
  // 1.
  EXPECT_EQ(first.count, 3);
  EXPECT_EQ(second.count, 1);
  pointer = nullptr;
  EXPECT_EQ(first.count, 2);
  pointer = std::move(other);
  // The move hands other's reference to pointer, so first stays at 2 and other is left empty.
  EXPECT_EQ(first.count, 2);
  EXPECT_TRUE(!other);
}

TEST(PtrTest, AttachDetachAndRelease) {
  CWatchedUnknown first;
  CCountingUnknown second;
  weltPtr<IUnknown> pointer(&first);
  // Attach releases the old object, taking first back to 1.
  pointer.Attach(&second);  // takes over a reference: none added
  EXPECT_EQ(first.count, 1);
  EXPECT_EQ(second.count, 1);
  EXPECT_EQ(pointer.Detach(), &second);
  EXPECT_TRUE(!pointer);
  EXPECT_EQ(second.count, 1);

  pointer.Release();  // empty: nothing happens
  pointer = &first;
  first.watcher = std::addressof(pointer);
  pointer.Release();
  // The pointer is cleared before the object's Release runs, so any code reached from that Release
  // sees an empty pointer.
  EXPECT_TRUE(first.emptyDuringRelease);
  EXPECT_EQ(first.count, 1);
  EXPECT_TRUE(!pointer);
}

TEST(PtrTest, BorrowedPointerLeavesTheCount) {
  CCountingUnknown object;
  {
    weltPtr<IUnknown> borrowed;
    borrowed.AssignNoAddRef(&object);
    EXPECT_EQ(&object, static_cast<IUnknown*>(borrowed));
    // Without ClearNoRelease, the destructor would release a reference that was never added.
    borrowed.ClearNoRelease();
  }
  EXPECT_EQ(object.count, 1);
}

TEST(PtrTest, QueryInterfaceAsksForTheTypeOfTheTarget) {
  CCountingUnknown object;
  weltPtr<IUnknown> pointer(&object);
  weltPtr<IAlpha> alpha;
  object.answer = E_NOINTERFACE;
  EXPECT_EQ(pointer.QueryInterface(&alpha), E_NOINTERFACE);
  EXPECT_EQ(*object.lastRiid, weltUuidOf<IAlpha>());
  // The out-pointer passed is the address of alpha's own storage, reinterpreted as void**.
  EXPECT_EQ(object.lastPpv, reinterpret_cast<void**>(&alpha));
}

TEST(PtrDeathTest, DereferencingAnEmptyPointerAborts) {
  weltPtr<IAlpha> empty;
  EXPECT_DEATH(empty->Alpha(), "");
}

}  // namespace
