// The forms in which the stand-in administration server compares a URL with
// the prefixes of the rights it refuses: the URL brought to the shape in
// which the providers read it, so that no spelling of a resource escapes a
// rule written for another spelling of it.
#ifndef HOST_JIXHOSTURLFORMS_H
#define HOST_JIXHOSTURLFORMS_H

#include <string>
#include <vector>

// Whether a text could be brought to its forms.
enum class jixhostUrlForm {
  kCanonical,
  // A "%" escape gives a byte that is no UTF-8 text, or a zero byte.
  kNotText,
  // A predicate ("[@" name "=" value) that the text leaves open.
  kOpenPredicate,
};

// The forms of a URL, each beginning and ending with "/", read as the
// providers read the part below their prefix:
// - "%" and two hexadecimal digits stand for their byte;
// - "/", "?" and (outside a query) "\" separate segments, and a run of
//   them counts as one (a provider cuts the leading run of "?" and "/"
//   and splits on runs);
// - a segment "." is dropped (".." stays: nothing climbs);
// - a predicate is written [@name='value'], its value with its markup
//   entities resolved, whatever quotes (or none) it was written with;
// - a segment holding "=" or "&" is a query: runs of "&" separate its
//   items, each written name=value with one enclosing pair of quotes
//   removed and its backslash escapes decoded.
// Three readings of the segments are given, since providers differ in what
// names an item: as written; with the names before predicates left out
// (what the configuration-database providers read); with a segment that
// names an id the way the report provider reads a selector (the token
// after the token "id", splitting at ?=&@[]'() and the double quote)
// written [@id='value']. Each reading is given whole and once for every
// query item, with that item alone in place of its query, since each item
// can make the request what it is (a report's enable among its search
// keys); and the item alone also follows each shorter leading part of the
// path, since the configuration-database providers find an update's mode
// anywhere in the URL. A rule refused on a prefix of any form refuses the
// URL.
jixhostUrlForm jixhostUrlForms(const std::u16string& url, std::vector<std::u16string>* forms);

// A rule's URL prefix in the same readings, read the same way, without a
// "/" added at its end and without its query split into items; an open
// predicate at its end is kept as written.
std::vector<std::u16string> jixhostUrlPrefixForms(const std::u16string& prefix);

#endif
