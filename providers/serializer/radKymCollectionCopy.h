// A whole configuration-database collection kept as it is stored (every item
// of its databases with every property's bytes; for the certificate
// collections, the mark in the folder's journal from which the update's
// file changes are recorded, and a description of every file of the folder),
// so that an update of the whole collection that fails can put it back
// exactly and tell whether it did; and the registry through which the import
// handler finds the collection behind an import URI.
#ifndef SERIALIZER_RADKYMCOLLECTIONCOPY_H
#define SERIALIZER_RADKYMCOLLECTIONCOPY_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/radBodyShape.h"
#include "serializer/radKymFileJournal.h"
#include "threads/os.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"
#include "zep/dom.h"

// What a collection is made of in storage.
struct radKymCollectionScope {
  // The host databases, exactly as the host is given them.
  std::vector<std::string> databases;
  // Each item has a file named by its key in the folder "ROOT" of the
  // server's private directory (the certificate collections).
  bool privateFiles = false;
  // Where what the certificate folder's journals did and left alone is
  // told; may be empty.
  std::function<void(const std::string&)> log;
  // Whether the collection's writes set the property; every other property
  // of an item stays with it when the item is written again.
  std::function<bool(const std::string&)> writes;
};

// A stored property: its name and its bytes.
using radKymStoredProperty = std::pair<std::string, std::string>;

// Every property of the stored item with its bytes, each checked against the
// host's read of it by name, so that a name the blob view cannot tell whole
// (one holding a NUL) is never taken for another. False, with why, when the
// item is not there (why empty), too large for its blob view, or holds a
// property that cannot be read so.
bool radKymReadStoredProperties(const std::string& database, const std::string& key,
                                std::vector<radKymStoredProperty>& properties, std::string& why);

class radKymCollectionCopy {
 public:
  explicit radKymCollectionCopy(radKymCollectionScope scope);
  ~radKymCollectionCopy();
  radKymCollectionCopy(const radKymCollectionCopy&) = delete;
  radKymCollectionCopy& operator=(const radKymCollectionCopy&) = delete;

  // Keeps every item in a temporary file and, for a collection with files,
  // settles the journals of ended requests, marks where the update's file
  // changes begin in the folder's journal and describes every file of the
  // folder (whoever names it). Changes no certificate file. False, naming
  // each item, when items could not be put back exactly: an item too large
  // for its blob view, a property flag that no write sets, the scratch item,
  // or an item that the put-back's own store changes would have refused
  // (they are checked one by one, the very changes PutBack sends), so the
  // caller refuses before anything is deleted. Throws zepRunTimeException
  // naming the cause when a file cannot be read, a journal could not be
  // kept or there is no temporary file.
  bool Keep(std::string* reason);
  // Deletes every item now in the databases, stores each kept item again,
  // undoes every file change that the journal recorded since the mark (each
  // file put back as the same file, so its bytes and mode are as they were),
  // going on past each one that fails; then reads everything again and
  // compares it with the copy. True only when it matches byte for byte;
  // otherwise false, with every item and file that differs in *reason, each
  // item with what its put-back met.
  bool PutBack(std::string* reason);
  // What a failed update of the whole collection answers after PutBack.
  // After the collection was written again under the same keys with
  // nothing put back: stores on each kept item, wherever its key is stored
  // again in its database, every kept property that the scope's writes do
  // not set and that the item does not hold now. False, naming each item,
  // when a property could not be stored or an item became too large to be
  // read whole; *carried says whether anything was stored.
  bool CarryUnwritten(std::string* reason, bool* carried);
  static constexpr char kPutBackText[] = "the collection was put back as it was, nothing was changed";
  static constexpr char kNotPutBackText[] = "the collection could not be put back whole";
  // The refusal of a record that carries no id; position counts the
  // collection's records from 1.
  static std::string RecordWithoutIdText(uint32_t position, const std::string& tag);
  // The refusal of a record whose id, made a key, is empty: the host
  // stores no item under an empty name.
  static std::string EmptyIdText(uint32_t position, const std::string& tag);
  // The refusal of a record whose id an earlier record of the body holds
  // (after the id is made a key): a collection holds one item per id, and
  // the body cannot say which of the two it is.
  static std::string RepeatedIdText(uint32_t position, const std::string& tag, const std::string& id,
                                    uint32_t first);
  // The refusal of a record whose id, made a key, holds a NUL: the host
  // keeps a key up to its first NUL, so it would be stored under another id
  // (and two such ids under one).
  static std::string NulInIdText(uint32_t position, const std::string& tag, const std::string& id);

 private:
  class ItemFile;

  // What the put-back met for an item, by its database's position and key.
  using ItemCauses = std::map<std::pair<uint32_t, std::string>, std::string>;

  bool KeepItems(std::string* reason);
  void KeepFiles();
  void RestoreItems(ItemCauses& causes);
  void RestoreDatabase(uint32_t database, ItemCauses& causes);
  bool RestoreFiles(std::string* reason);
  // Walks the kept items of the database beside the keys it holds now, in
  // key order, calling visit(stored key or null, kept item or null) once for
  // each key. False, with why, when the keys cannot be listed (the kept
  // items of the database are passed over).
  template <class Visit>
  bool PairWithStored(uint32_t database, Visit&& visit, std::string& why);
  // Compares what is stored now with the copy; false naming every
  // difference in *reason.
  bool MatchItems(const ItemCauses& causes, std::string* reason);
  bool MatchFiles(std::string* reason);
  // The files of the folder that the update left: neither kept, nor a
  // folder, nor the file of another collection's item.
  bool LeftNames(std::vector<std::string>& left, std::string& why) const;

  radKymCollectionScope scope;
  // The items, in database and key order.
  std::unique_ptr<ItemFile> items;
  // The folder of the items' files, found when the copy is taken; empty
  // for none.
  std::string fileFolder;
  // Where the update's changes begin in the folder's journal.
  uint64_t journalMark = 0;
  // The files the folder held when the copy was taken, by name.
  std::vector<radKymKeptFile> files;
  bool kept = false;
};

// The configuration-database collections started in this module, by the
// URI prefix they registered with the resource server, its slashes folded
// ("/users/", "users" and "//users//" are one).
namespace radKymCollectionRegistry {

struct Entry {
  // Holds the provider while it is used; null when nothing was found.
  weltPtr<IUnknown> owner;
  radKymCollectionScope scope;
  // The provider's request lock, held while the copy is taken and put back.
  os_mutex* mutex = nullptr;
  // What the provider does after each of its own updates (reloading what the
  // server read of the collection), run under the lock once the collection
  // was put back behind the provider's back.
  std::function<void()> afterPutBack;
  // The parts that a collection body may carry, so that an import sent in
  // several requests is refused before the first when it holds another.
  std::function<radBodyShape::Element()> bodyShape;
};

// The owner is not counted while registered (it would never end otherwise);
// Unregister before it can go.
void Register(BSTR prefix, IUnknown* owner, const radKymCollectionScope& scope, os_mutex* mutex,
              std::function<void()> afterPutBack = nullptr,
              std::function<radBodyShape::Element()> bodyShape = nullptr);
void Unregister(BSTR prefix, IUnknown* owner);
// The collection of exactly that URI (no tail, no query), with a reference.
bool Find(BSTR uri, Entry* entry);
// The collection with files, other than those of `own`'s databases, one
// of whose items is stored under `key`, by its folded URI; empty when none.
std::string OtherFileOwner(const radKymCollectionScope& own, const std::string& key);
// Whether the item under `key` of the databases names a file of the
// certificate folder: its key is a file name and its witness does not say
// that it has none (see radKymStoredState::NamesFile; an item without a
// witness may have one). A database that cannot say anything of it counts
// as naming one. `state` gets what the databases hold (nothing stored,
// when they cannot say).
bool KeyNamesFile(const std::vector<std::string>& databases, const std::string& key, radKymStoredState& state);
// Whether an item of a started collection with files names a file (as
// KeyNamesFile counts it). `which` then names the item; a database that
// cannot be listed counts as naming one, named so.
bool AnyItemNamesFile(std::string& which);
// What stands under an item's name that may be its own file but cannot be
// told to be: it proves nothing either way.
enum class ItemEntryDoubt {
  none,
  unreadable,  // the server cannot examine or read it
  link,        // a link is never followed
  folder,
};

// What the items of the started collections with files find in a
// certificate folder.
struct FilesFound {
  radKymItemFiles files = radKymItemFiles::none;
  // Where no file proves the folder: the first entry, in key order, under
  // the name of an item that names a file, that may be its file but cannot
  // be told to be; the folder then is neither proved nor disproved.
  ItemEntryDoubt doubt = ItemEntryDoubt::none;
  std::string doubtName;
  int doubtError = 0;  // why an unreadable entry cannot be read
  // The item whose own file with its bytes proved the folder; empty when
  // none did.
  std::string provedBy;
};

// What the items of the started collections with files find in the
// certificate folder opened as `folder`. Only bytes that no other folder
// holds by chance prove it: an item's own regular file holding the
// non-empty bytes that its witness names. An item stored before witnesses
// proves it by a non-empty regular file under its id, and an item whose
// witness is the empty file's by that empty file under its id, each only
// where no item carries a witness of bytes. The item
// `hint` is looked at first, and proves the folder only as any item does.
FilesFound ItemFilesIn(int folder, const std::string& hint = std::string());
// The URI's segments joined by single slashes, without leading or trailing
// ones.
std::u16string Fold(const std::u16string& uri);

}  // namespace radKymCollectionRegistry

#endif
