#!/usr/bin/env python3
"""Draws read forms of every read road and runs them through two radkym-host
builds: each form on the old and on the new host, and its plain form on the
new host. A form whose answer (status and bytes) differs from the old one,
or from its plain form's on the new host, is a difference; it is kept only
when the allow-list names it.

read_form_comparison.py --old HOST --new HOST --data DIR --seed N --count N
                        --allow FILE [--roads a,b] [--work DIR]
"""

import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

OWN_ID = "example-config-1"
DELIMS = "?/=&@[]'()\""


# --- drawing helpers ----------------------------------------------------------

def run_of(rng, chars, most=3):
    return "".join(rng.choice(chars) for _ in range(rng.randint(1, most)))


def junk_word(rng, alphabet="abcxyz019._-", most=6):
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(1, most)))


class Form:
    def __init__(self, road, url, plain, kind="same", state="public", solitary=False):
        self.road = road          # the road it was drawn for
        self.url = url            # the form sent
        self.plain = plain        # the plain form of the same meaning
        self.kind = kind          # "same", or "nothing" for a form that names nothing
        self.state = state        # which example state it runs with
        self.solitary = solitary  # it changes the server's state: a process of its own


# --- SNMP: tokens separated by runs of the delimiter set ------------------------

SNMP_PATHS = [["rates"], ["auth", "server"], ["auth", "client"], ["acct", "server"],
              ["acct", "client"], ["nas_clients", "auth", "N"], ["nas_clients", "acct", "N"],
              ["nas_clients"], ["servers", "auth", "N"], ["servers", "acct", "N"], ["servers"],
              ["serverid"], ["uptime"], ["reset"], ["configreset"], ["lorm_clients", "N"]]


def strtoul5(token):
    """The index a token names: its first five characters read as strtoul
    reads them, kept as a signed 32-bit number."""
    text = token[:5]
    i = 0
    while i < len(text) and text[i] in " \t\n\r\f\v":
        i += 1
    sign = 1
    if i < len(text) and text[i] in "+-":
        sign = -1 if text[i] == "-" else 1
        i += 1
    digits = ""
    while i < len(text) and text[i].isdigit():
        digits += text[i]
        i += 1
    value = (sign * int(digits)) if digits else 0
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value >= 1 << 31 else value


def draw_snmp(rng):
    if rng.random() < 0.1:
        form = rng.choice(["", "auth", "acct", "Auth/server", "uptimex", "acct/x", "nas_client",
                           "?" + junk_word(rng), "Rates"])
        return Form("snmp", "/snmp/" + form, "/snmp/", "nothing")
    path = list(rng.choice(SNMP_PATHS))
    index = rng.choice(["0", "1", "2", "3", "-1"])
    plain_tokens = [index if t == "N" else t for t in path]
    plain = "/snmp/" + "/".join(plain_tokens)
    if rng.random() < 0.15:
        return Form("snmp", plain, plain)
    tokens = list(plain_tokens)
    if "N" in path:
        roll = rng.random()
        if index == "0" and roll < 0.3:
            tokens.pop()                                  # a missing index reads 0
        elif roll < 0.6:
            spelt = rng.choice(["0" + index, "00" + index, "+" + index, index + "x", "000" + index])
            if not spelt.startswith("0-") and not spelt.startswith("00-") and not spelt.startswith("000-"):
                tokens[-1] = spelt
                # What the index token names, read as the grammar reads it.
                plain_tokens[-1] = str(strtoul5(spelt))
                plain = "/snmp/" + "/".join(plain_tokens)
    if rng.random() < 0.5:
        # Tokens after those the path is read by are not looked at; after a
        # list's name they must not be auth or acct.
        count = rng.randint(1, 2)
        for _ in range(count):
            word = rng.choice(["x", "foo", "extra", "9", "list", "server", "rates", junk_word(rng)])
            if len(tokens) == 1 and path[0] in ("nas_clients", "servers") and word in ("auth", "acct"):
                word = "foo"
            if path[-1] == "N" and len(tokens) == len(path) - 1:
                # A missing index: the next token would be read as one.
                tokens.append("0")
            tokens.append(word)
    lead = rng.choice(["", "", "?", "//", "[", "('", "&"])
    tail = rng.choice(["", "", "/", "]", "'", "?", "\")"])
    seps = [run_of(rng, DELIMS) if rng.random() < 0.7 else "/" for _ in tokens[1:]]
    url = lead + tokens[0] + "".join(s + t for s, t in zip(seps, tokens[1:])) + tail
    return Form("snmp", "/snmp/" + url, plain)


# --- statistics: "/" segments, raw and radiusClients anywhere --------------------

STAT_PLAIN = [["system"], ["radiusClients"], ["radiusProxyTargets"], ["addressPools", "IP"],
              ["radiusClients", "raw"], ["reset"], ["ping"]]
# Later segments: no "@" or "=", which could open a predicate group.
STAT_JUNK = "abcxyz019._-[]()?&'\""


def stat_junk(rng):
    while True:
        word = junk_word(rng, STAT_JUNK)
        if word not in ("raw", "radiusClients"):
            return word


# A pair without a name ("=" and a value closed by "]" or a quote), a group
# left open at the end.
STAT_NAMELESS = ["x=1]", "a='b'", "=''", "=\"v\"", "k.1=v w]", "=1]"]
STAT_OPEN = ["[@", "[@id", "[@id=", "[@id='" + OWN_ID, "[@name=\"a", "[@id=x"]
# Pairs without a name beside brackets: in the value, before the "=" (but
# not straight after a "]"), a "[@" inside the value; and segments of
# brackets that start no group.
STAT_NAMELESS_BRACKETS = ["a='[b]'", "[a='b'", "k=[v]", "[1]x=\"y\"", "=\"]\"", "a='[@id=" + OWN_ID + "]'",
                          "x]=1]"]
STAT_BRACKETS = ["x[1]", "[", "]", "[1]", "][?)", "(a)'"]
# Groups of other names, and text of a later segment before its groups.
STAT_OTHER_GROUPS = ["[@name='a']", "[@a=\"1\"][@b=2]", "[@x=y]"]
STAT_LATER_TEXT = ["", "", "x", "[1]", "y("]
# Brackets glued to the last segment that a path is read by: text of that
# segment, which a pair without a name after it leaves read up to its first
# bracket, as a group would.
STAT_GLUED = ["[1]", "[x]", "[]", "]", "[", "[1]]", "[(a)]"]
# Pairs without a name whose unquoted value holds the text of a group.
STAT_NAMELESS_GROUP_TEXT = ["x=[@name=a]", "x=[@id=other]", "=[@id=" + OWN_ID + "]", "k=[@a='1']"]


def bracketed_path(rng, path):
    """The plain path with brackets glued to the last segment that it is read
    by (either word of the raw list coming last), or after a leading run of
    brackets."""
    words = rng.sample(path, 2) if path == ["radiusClients", "raw"] else list(path)
    if rng.random() < 0.3:
        return run_of(rng, "[]") + "/".join(words)
    words[-1] += rng.choice(STAT_GLUED)
    return "/".join(words)


def draw_statistics_spelling(rng):
    """Spellings of a plain statistics path by the predicate reader: a later
    segment holding a pair without a name, without a bracket or among
    segments and values holding brackets (forwarded, as a group of another
    name than id is), groups in several segments (the id read last names the
    server, groups of other names beside it in its later segment change
    nothing here), a pair without a name after brackets glued to a segment
    that the path is read by, its value perhaps holding a group's text
    (forwarded), a group left open at the end of a later segment (adds
    nothing) or glued to a segment that the path is read by (that segment
    names no word), a leading run of brackets before a path with the own
    identity (skipped)."""
    path = rng.choice(STAT_PLAIN)
    text = "/".join(path)
    solitary = path == ["reset"]
    family = rng.choice(["nameless", "open", "leading", "nameless-brackets", "later-groups", "bracketed-path",
                         "open-read"])
    later = "".join(rng.choice(["/", "//"]) + junk_word(rng, "abcxyz019._-()&'\"")
                    for _ in range(rng.randint(0, 2)))
    if family == "nameless":
        form = text + later + rng.choice(["/", "//"]) + rng.choice(STAT_NAMELESS)
        return Form("statistics", "/statistics/" + rng.choice(["", "/", "?"]) + form,
                    "/statistics/" + text + "[@name='a']", solitary=solitary)
    if family == "nameless-brackets":
        segments = [rng.choice(STAT_BRACKETS) for _ in range(rng.randint(0, 2))]
        segments.insert(rng.randint(0, len(segments)), rng.choice(STAT_NAMELESS_BRACKETS))
        form = text + "".join(rng.choice(["/", "//"]) + segment for segment in segments)
        return Form("statistics", "/statistics/" + rng.choice(["", "/", "?"]) + form,
                    "/statistics/" + text + "[@name='a']", solitary=solitary)
    if family == "bracketed-path":
        form = (bracketed_path(rng, path) + later + rng.choice(["/", "//"]) +
                rng.choice(STAT_NAMELESS + STAT_NAMELESS_GROUP_TEXT))
        # A leading run of brackets is skipped only at the start: after a
        # "/" or "?" the path read up to its first bracket is empty.
        lead = "" if form[0] in "[]" else rng.choice(["", "/", "?"])
        return Form("statistics", "/statistics/" + lead + form, "/statistics/" + text + "[@name='a']",
                    solitary=solitary)
    if family == "open-read":
        words = list(path)
        words[-1] += rng.choice(STAT_OPEN)
        if path == ["radiusClients", "raw"]:
            # raw glued to the group's text is no longer the word raw.
            return Form("statistics", "/statistics/" + "/".join(words), "/statistics/radiusClients")
        return Form("statistics", "/statistics/" + "/".join(words), "/statistics/", "nothing", solitary=solitary)
    if family == "later-groups":
        # Groups in several segments, each segment's one id or groups of
        # other names, beside the id in a later segment too: the id read
        # last names the server, groups of other names change nothing here.
        if path in (["ping"], ["radiusClients", "raw"]):
            path = ["radiusClients"] if path != ["ping"] else ["system"]
            text = path[0]
        own = "[@id='" + OWN_ID + "']"
        other = "[@id=\"other\"]"
        first, later = rng.choice([(own, None), (other, own), (None, own), (own, other), (None, other)])
        named = later or first
        # Without a group on the path's own segment the groups may start
        # in a later one.
        on_later = first is None and rng.random() < 0.4
        runs = [first or rng.choice(STAT_OTHER_GROUPS)]
        runs += [rng.choice(STAT_OTHER_GROUPS) for _ in range(rng.randint(0, 2))]
        if later:
            if rng.random() < 0.5:
                # Groups of other names beside the id in its later segment.
                group = rng.choice(STAT_OTHER_GROUPS)
                later = rng.choice([later + group, group + later])
            runs.insert(rng.randint(0 if on_later else 1, len(runs)), later)
        head = text + (rng.choice(["/", "//"]) + rng.choice(STAT_LATER_TEXT) if on_later else "")
        form = head + runs[0] + "".join(rng.choice(["/", "//"]) + rng.choice(STAT_LATER_TEXT) + run
                                        for run in runs[1:])
        if rng.random() < 0.5:
            form += rng.choice(["/", "//"]) + rng.choice(["x", "a='[@id=other]'", "z=1]", "[1]"])
        plain = "/statistics/" + text + ("" if named == own else "[@name='a']")
        return Form("statistics", "/statistics/" + form, plain, solitary=path == ["reset"])
    if family == "open":
        plain = "/statistics/" + text
        if path != ["ping"] and rng.random() < 0.5:
            # With the own identity the raw list is not available: the XML one.
            if path == ["radiusClients", "raw"]:
                plain = "/statistics/radiusClients"
            text += "[@id='" + OWN_ID + "']"
        form = text + later + rng.choice(["/", "//"]) + rng.choice(["", "x", "a]"]) + rng.choice(STAT_OPEN)
        return Form("statistics", "/statistics/" + form, plain, solitary=solitary)
    if path in (["ping"], ["radiusClients", "raw"]):
        path = ["system"]
        text = "system"
        solitary = False
    quote = rng.choice(["'", "\"", ""])
    form = run_of(rng, "[]") + text + "[@id=" + quote + OWN_ID + quote + "]" + later
    return Form("statistics", "/statistics/" + form, "/statistics/" + text, solitary=solitary)


def draw_statistics(rng):
    if rng.random() < 0.1:
        form = rng.choice(["", "systemjunk", "addressPools", "addressPools/ip", "raw", "System",
                           "raw/x", "radiusclients", "?" + junk_word(rng)])
        return Form("statistics", "/statistics/" + form, "/statistics/", "nothing")
    if rng.random() < 0.3:
        return draw_statistics_spelling(rng)
    path = rng.choice(STAT_PLAIN)
    plain = "/statistics/" + "/".join(path)
    solitary = path == ["reset"]
    if rng.random() < 0.15:
        return Form("statistics", plain, plain, solitary=solitary)
    segments = list(path)
    if path == ["radiusClients", "raw"] and rng.random() < 0.6:
        # raw and radiusClients count wherever they stand.
        segments = [stat_junk(rng) for _ in range(rng.randint(0, 2))]
        for word in rng.sample(["raw", "radiusClients"], 2):
            segments.insert(rng.randint(0, len(segments)), word)
    for _ in range(rng.randint(0 if len(segments) > len(path) else 1, 3)):
        segments.append(stat_junk(rng))
    if path == ["ping"] and segments[1:2] and segments[1].startswith("?"):
        segments[1] = "x" + segments[1]
    predicate = ""
    if path != ["ping"] and rng.random() < 0.3:
        quote = rng.choice(["'", "\"", ""])
        predicate = "[@id=" + quote + OWN_ID + quote + "]"
        if path == ["radiusClients", "raw"] or "raw" in segments and "radiusClients" in segments:
            # With the own identity the raw list is not available: the XML one.
            segments = ["radiusClients"] + [s for s in segments if s not in ("raw", "radiusClients")]
            segments.append("raw")
            plain = "/statistics/radiusClients"
    seps = [rng.choice(["/", "/", "//", "///"]) for _ in segments[1:]]
    text = segments[0] + "".join(s + t for s, t in zip(seps, segments[1:]))
    if predicate:
        # The group after the first segment or at the end; the path read is
        # what stands before its "[".
        read = 2 if segments[0] == "addressPools" else 1
        first_end = len(segments[0] + "".join(s + t for s, t in zip(seps, segments[1:read])))
        at = rng.choice([first_end, len(text)])
        if at == len(text) and any(c in "[]" for c in text[first_end:]):
            at = first_end
        text = text[:at] + predicate + text[at:]
    lead = rng.choice(["", "", "/", "?", "?/"])
    return Form("statistics", "/statistics/" + lead + text, plain, solitary=solitary)


# --- sessions: query filters, raw and brief tokens -------------------------------

SESSION_NAMES = ["id", "user", "port", "porttype", "date", "sessionID", "address", "multiSessionID"]
SESSION_FILTERS = {"nas": ["nas-1", "wlan-ctrl", "NAS-1"], "userId": ["alice", "bob", "CAROL"],
                   "nasPrefix": ["nas", "wlan", "N"], "userIdPrefix": ["a", "b", "CA"]}


def spell_value(rng, value):
    roll = rng.random()
    if roll < 0.2:
        return "'" + value + "'"
    if roll < 0.35:
        return "\"" + value + "\""
    if roll < 0.5 and value:
        i = rng.randrange(len(value))
        return value[:i] + "\\%02x" % ord(value[i]) + value[i + 1:]
    return value


def draw_sessions(rng):
    if rng.random() < 0.1:
        form, plain = rng.choice([("?unknown=x", ""), ("?brief=Port", "?brief"),
                                  ("?nas=nas-1&nas=wlan-ctrl", "?nas=wlan-ctrl"),
                                  ("?raw&ping", "?raw"), ("?bogus", ""), ("?brief=Port&raw", "?raw&brief=Port")])
        return Form("sessions", "/sessions/" + form, "/sessions/" + plain, "nothing")
    raw = rng.random() < 0.4
    brief = None
    if rng.random() < 0.6:
        brief = rng.sample(SESSION_NAMES, rng.randint(0, 3))
        if raw and not brief:
            brief = [rng.choice(SESSION_NAMES)]
    filters = {}
    for key in rng.sample(sorted(SESSION_FILTERS), rng.randint(0, 2)):
        filters[key] = rng.choice(SESSION_FILTERS[key])
    items = ["%s=%s" % (k, v) for k, v in sorted(filters.items())]
    if raw:
        items.append("raw")
    if brief is not None:
        items += ["brief=" + n for n in brief] if brief else ["brief"]
    plain = "/sessions/" + ("?" + "&".join(items) if items else "")
    if rng.random() < 0.15:
        return Form("sessions", plain, plain)
    # The spelling: pieces in any order, tokens after any run of delimiters;
    # a filter stands between "&" and "&", as the query string is cut there.
    pieces = [("filter", k, v) for k, v in filters.items()]
    if raw:
        pieces += [("raw",)] * rng.randint(1, 2)
    if brief is not None:
        names = list(brief)
        if names and rng.random() < 0.3:
            names.append(rng.choice(names))       # a name twice is one name
        if not names:
            pieces.append(("bare-brief",))
        else:
            pieces += [("brief", n) for n in names]
    bare = [p for p in pieces if p[0] == "bare-brief"]
    rest = [p for p in pieces if p[0] != "bare-brief"]
    rng.shuffle(rest)
    pieces = rest + bare                          # a bare brief takes the next token: last
    head = rng.choice(["?", "?", "/", "//", "?/", "ping/", "delete/", "ping?", "delete?"])
    out = head
    first = True
    after_filter = False
    for piece in pieces:
        if piece[0] == "filter":
            sep = "" if first and head.endswith(("?", "/")) and not head.startswith(("ping", "delete")) else \
                rng.choice(["&", "&&", "/&", "?&", "'&"])
            if after_filter and not out.endswith("&"):
                sep = "&" + sep.lstrip("&")
            out += sep + piece[1] + "=" + spell_value(rng, piece[2])
            out += "&" if rng.random() < 0.3 else ""
        else:
            sep = "" if first and head[-1] in "?/" else run_of(rng, "&/?")
            if out.endswith("&"):
                sep = "" if rng.random() < 0.5 else sep
            elif after_filter:
                sep = "&" + sep              # the filter's value ends at its "&"
            if piece[0] == "raw":
                out += sep + "raw"
            elif piece[0] == "bare-brief":
                out += sep + "brief"
            else:
                out += sep + "brief" + run_of(rng, "=/['(&@") + piece[1] + rng.choice(["", "']", ")", ""])
        first = False
        after_filter = piece[0] == "filter"
    if out in ("ping/", "delete/", "ping?", "delete?", "?", "/", "//", "?/") and rng.random() < 0.5:
        out = out[:-1] if out not in ("?", "/", "//", "?/") and out.startswith("ping") else out
    if pieces and pieces[-1][0] == "filter" and out.endswith("&") is False and rng.random() < 0.3:
        out += "&"
    return Form("sessions", "/sessions/" + out, plain)


# --- collections: brief, raw and item predicates --------------------------------

class Collections:
    """What the example database holds, read once from the new host."""

    def __init__(self):
        self.items = {}   # prefix -> (ids, brief names, state)


COLLECTION_PREFIXES = [("/profiles/", "public"), ("/users/", "public"), ("/clients/", "public"),
                       ("/proxies/", "public"), ("/tunnels/", "public"), ("/addressPools/", "public"),
                       ("/administrators/", "public"), ("/clientGroups/", "public"),
                       ("/managedServers/", "public"), ("/managingServer/", "public"),
                       ("/rootCertificates/", "private"), ("/serverCertificates/", "private")]


def mapping_names(config):
    """The brief names of each collection: the xml_name of every
    property_map of its mapping in the host configuration."""
    import xml.etree.ElementTree as ET
    root = ET.parse(config).getroot()
    names = {}
    for init in root.iter("init"):
        path = init.get("database_path")
        prefix = init.get("resource_provider_uri")
        if not path or not prefix:
            continue
        node = root
        for step in path.strip("/").split("/")[1:]:
            node = node.find(step) if node is not None else None
        if node is not None:
            names[prefix] = sorted({m.get("xml_name") for m in node.iter("property_map") if m.get("xml_name")})
    return names


def learn_collections(host, env):
    known = Collections()
    names = mapping_names(os.path.join(env["root"], "platform/host/data/host.xml"))
    for prefix, state in COLLECTION_PREFIXES:
        answers = run_batch(host, env, state, [prefix])
        body = answers.get(prefix, {}).get("body", "")
        ids = re.findall(r'<\w+ id="([^"]*)"', body)
        known.items[prefix] = (sorted(set(ids)), names.get(prefix, []), state)
    return known


def predicate_spelling(rng, ident):
    roll = rng.random()
    if roll < 0.3:
        return "[@id='%s']" % ident
    if roll < 0.5:
        return "[@id=\"%s\"]" % ident
    if roll < 0.65 and not any(c in ident for c in "]"):
        return "[@id=%s]" % ident
    if roll < 0.8 and ident:
        i = rng.randrange(len(ident))
        return "[@id='%s&#x%02x;%s']" % (ident[:i], ord(ident[i]), ident[i + 1:])
    return "[@id='%s'][@%s='1']" % (ident, rng.choice(["x", "name"]))


def draw_collections(rng, known):
    prefix = rng.choice(sorted(known.items))
    ids, names, state = known.items[prefix]
    if rng.random() < 0.1:
        form = rng.choice(["briefjunk", "brief[@id='nope']", "brief=nope",
                           "brief&brief=" + (rng.choice(names) if names else "id"), "brief&brief=id"])
        return Form("collections", prefix + form, prefix + "brief", "nothing", state)
    kind = rng.choice(["list", "raw", "brief", "brief", "one", "rawone"] if ids else ["list", "raw", "brief"])
    if kind == "list":
        plain = prefix
        form = rng.choice([prefix, prefix[:-1], prefix + "?" if False else prefix])
    elif kind == "raw":
        plain = prefix + "raw"
        form = prefix + rng.choice(["raw", "/raw"])
    elif kind == "brief":
        chosen = rng.sample(names, min(len(names), rng.randint(0, 2)))
        raw = rng.random() < 0.3
        plain = prefix + ("raw/" if raw else "") + "brief" + "".join(
            ("=" if i == 0 else "&brief=") + n for i, n in enumerate(chosen))
        spelt = list(chosen)
        rng.shuffle(spelt)
        if spelt and rng.random() < 0.3:
            spelt.append(rng.choice(spelt))
        text = "brief"
        for i, n in enumerate(spelt):
            text += (rng.choice(["=", "==", "&", "=&"]) if i == 0 else
                     rng.choice(["&brief=", "&&brief=", "=brief=", "&brief&", "&&brief=="])) + n
        if spelt:
            text += rng.choice(["", "&", "=", "&&"])
        else:
            text += rng.choice(["", "/", "=", "&"])
        if raw:
            text = rng.choice(["raw/" + text, text + "/raw"])
        form = prefix + text
    else:
        ident = rng.choice(ids)
        raw = kind == "rawone"
        plain = prefix + ("raw" if raw else "") + "[@id='%s']" % ident
        pred = predicate_spelling(rng, ident)
        form = prefix + ("raw" if raw else rng.choice(["", "/", "item", "x"])) + pred + rng.choice(["", "/"])
    return Form("collections", form, plain, state=state)


# --- fixed prefixes: any path below answers as the bare prefix --------------------

FIXED = ["/status/", "/version/", "/variables/", "/dictionary/checkList/", "/nasMakes/",
         "/addressPoolSuffixes/", "/crlWebProxy/", "/reports/settings/", "/tunnelConfiguration/nameParsing/"]
FIXED_PING = FIXED[:6]


def draw_fixed(rng):
    prefix = rng.choice(FIXED)
    if prefix in FIXED_PING and rng.random() < 0.15:
        return Form("fixed", prefix + rng.choice(["ping", "ping/", "ping/x", "/ping", "//ping/a?b"]),
                    prefix + "ping")
    if rng.random() < 0.15:
        return Form("fixed", prefix, prefix)
    while True:
        text = "".join(rng.choice("abz09/?=&@[]'()\".-_") for _ in range(rng.randint(1, 14)))
        if not re.match(r"^[?/]*ping(/|$)", text):
            break
    return Form("fixed", prefix + text, prefix)


# --- verification: keys in any order ------------------------------------------------

VERIFY = [("hashed", "hashedPassword", "alice-secret", "/users/[@id='alice']"),
          ("hashed", "hashedPassword", "wrong", "/users/[@id='alice']"),
          ("encrypted", "hashedPassword", "bob-secret", "/users/[@id='bob']"),
          ("encrypted", "hashedPassword", "nope", "/users/[@id='bob']"),
          ("hashed", "hashedPassword", "bob-secret", "/users/[@id='bob']")]


def draw_verify(rng):
    if rng.random() < 0.1:
        form = rng.choice(["hashed=hashedPassword&value='alice-secret'&uri=/nowhere/[@id='a']",
                           "hashed=hashedPassword&value='alice-secret'&uri=/users/[@id='alice']&other=1",
                           "value='alice-secret'"])
        return Form("verification", "/verify/?" + form,
                    "/verify/?hashed=hashedPassword&value='alice-secret'&uri=/nowhere/[@id='a']", "nothing")
    key, attr, candidate, uri = rng.choice(VERIFY)
    plain = "/verify/?%s=%s&value='%s'&uri=%s" % (key, attr, candidate, uri)
    if rng.random() < 0.15:
        return Form("verification", plain, plain)
    value = rng.choice(["'%s'", "\"%s\""]) % candidate
    if rng.random() < 0.3:
        i = rng.randrange(len(candidate))
        escaped = candidate[:i] + "&#x%02x;" % ord(candidate[i]) + candidate[i + 1:]
        value = value[0] + escaped + value[-1]
    items = ["%s=%s" % (key, attr), "value=" + value, "uri=" + uri]
    if rng.random() < 0.3:
        items.append(("hashed=" if key == "encrypted" else "encrypted="))   # an empty name gives none
    rng.shuffle(items)
    # The URI takes the rest of the text but the keys after it, which are
    # taken out first.
    text = rng.choice(["", "&"]) + "&".join(items)
    return Form("verification", "/verify/" + rng.choice(["?", "", "/?"]) + text, plain)


# --- reports: a selector with an id token, a query segment ------------------------

REPORT_QUERIES = [
    [("logFilesAvailable", "1")],
    [("user", "alice"), ("maxReturns", "10")],
    [("user", "al*")],
    [("radiusClient", "nas-1")],
    [("oldestDate", "20261214"), ("newestDate", "20261214")],
    [("oldestDate", "20261214"), ("oldestTime", "07:00:00"), ("newestDate", "20261214")],
    [("logFile", "20261214"), ("download", "1")],
    [("logFile", "20261214"), ("pageSize", "5")],
    [("logFile", "20261214"), ("pageSize", "2"), ("direction", "up")],
    [("enable", "true")],
    [("enable", "false")],
]


def spell_selector(rng, report):
    name = rng.choice(["log", "log", "", "x", "report", "a.b", "log-1"])
    opening = rng.choice(["[@id='%s']", "[@id=\"%s\"]", "[@id=%s]", "[id=%s]", "?id=%s", "(id)%s",
                          "=id=%s", "@id@%s", "?id=%s?", "[@id='%s']x", "('id')'%s'", "&id&%s"])
    return name + opening % report


def draw_reports(rng):
    report = rng.choice(["accepts", "rejects"])
    plain_sel = "log[@id='%s']" % report
    if rng.random() < 0.12:
        query = "user=alice&maxReturns=10"
        form, plain, kind = rng.choice([
            ("log[@ID='%s']/" % report + query, "/authReports/", "nothing"),
            ("log[@idx='%s']/" % report + query, "/authReports/", "nothing"),
            ("log[@id='']/" + query, "/authReports/", "nothing"),
            ("log[@id='%s'][@id='x']/" % report + query, "/authReports/" + plain_sel + "/" + query, "nothing"),
            (plain_sel + "/" + query + "&bogus=1", "/authReports/" + plain_sel + "/" + query, "nothing"),
            (plain_sel + "/user=alice&maxReturns=10x", "/authReports/" + plain_sel + "/" + query, "nothing"),
            (plain_sel + "/logFile=20261214&pageSize=2&direction=sideways",
             "/authReports/" + plain_sel + "/logFile=20261214&pageSize=2&direction=up", "nothing"),
        ])
        return Form("reports", "/authReports/" + form, plain, kind)
    if rng.random() < 0.12:
        # No "id" token: the report list, whatever follows.
        form = rng.choice(["", "xyz", "?x=1", "log/user=alice", "log[@name='a']/logFilesAvailable=1",
                           "//", "x/y/z"])
        return Form("reports", "/authReports/" + form, "/authReports/")
    query = rng.choice(REPORT_QUERIES)
    solitary = query[0][0] == "enable"
    plain = "/authReports/" + plain_sel + "/" + "&".join("%s=%s" % kv for kv in query)
    if rng.random() < 0.15:
        return Form("reports", plain, plain, solitary=solitary)
    items = list(query)
    rng.shuffle(items)
    parts = []
    for key, value in items:
        if key in ("logFilesAvailable", "download") and rng.random() < 0.5:
            parts.append(rng.choice([key, key + "=", key + "=true"]))
            continue
        if key in ("maxReturns", "pageSize") and rng.random() < 0.3:
            value = "0" + value
        parts.append(key + "=" + spell_value(rng, value))
    text = rng.choice(["", "&", "&&"]) + "&".join(p if rng.random() < 0.7 else p + "&" for p in parts)
    text += rng.choice(["", "", "&", "/junk", "/x/y"])
    sep = rng.choice(["/", "/", "//", "///"])
    lead = rng.choice(["", "/", "?", "?/"])
    return Form("reports", "/authReports/" + lead + spell_selector(rng, report) + sep + text, plain,
                solitary=solitary)


# --- realm: a selector with an id token, a sub-collection -------------------------

def draw_realm(rng):
    if rng.random() < 0.1:
        return Form("realm", "/authRealms/" + rng.choice(["realm[@id='nope']", "?id=DEFAULT",
                                                          "realm[@id='nope']/rejectMessages"]),
                    "/authRealms/realm[@id='nope']", "nothing")
    sub = rng.choice(["", "rejectMessages", "authenticationMethods"])
    roll = rng.random()
    if roll < 0.2:
        # No id token: the whole realm, whatever follows.
        plain = "/authRealms/"
        form = "/authRealms/" + rng.choice(["", "realm", "x", "ping", "realm/rejectMessages",
                                            "realm/authenticationMethods/x", "?x=1"])
        return Form("realm", form, plain)
    plain = "/authRealms/realm[@id='default']" + ("/" + sub if sub else "")
    if rng.random() < 0.15:
        return Form("realm", plain, plain)
    selector = spell_selector(rng, "default").replace("log", "realm")
    text = selector
    if sub:
        text += rng.choice(["/", "//"]) + sub
    elif rng.random() < 0.3:
        # A sub-collection of another name reads the default realm.
        text += "/" + rng.choice(["x", "other", "reject"])
    if rng.random() < 0.4:
        text += ("/" if sub or text.endswith(")") is False else "/") + junk_word(rng)
        if not sub and text.count("/") == 1:
            pass
    lead = rng.choice(["", "/", "?", "?/"])
    return Form("realm", "/authRealms/" + lead + text, plain)


ROADS = ["snmp", "statistics", "sessions", "collections", "fixed", "verification", "reports", "realm"]


# --- running ------------------------------------------------------------------------

def run_batch(host, env, state, urls):
    """Answers of the URLs, read in one run of the host in this order."""
    args = [host, "--json", "--state", env["states"][state]]
    for url in urls:
        args += ["get", url]
    proc = subprocess.run(args, cwd=env["root"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=600)
    answers = {}
    lines = [l for l in proc.stdout.decode("utf-8", "replace").split("\n") if l.strip()]
    if len(lines) != len(urls):
        if len(urls) > 1:
            for url in urls:
                answers.update(run_batch(host, env, state, [url]))
            return answers
        return {urls[0]: {"hresult": "no answer", "error": proc.stderr.decode("utf-8", "replace")[-300:],
                          "exit": proc.returncode}}
    for url, line in zip(urls, lines):
        answers[url] = json.loads(line)
    return answers


def run_all(host, env, forms_urls):
    """forms_urls: list of (url, state, solitary)."""
    answers = {}
    plain_runs = {}
    for url, state, solitary in forms_urls:
        key = (url, state)
        if key in answers or key in plain_runs:
            continue
        if solitary:
            answers[key] = run_batch(host, env, state, [url])[url]
        else:
            plain_runs.setdefault(state, [])
            if url not in plain_runs[state]:
                plain_runs[state].append(url)
    for state, urls in plain_runs.items():
        for at in range(0, len(urls), 150):
            chunk = urls[at:at + 150]
            for url, answer in run_batch(host, env, state, chunk).items():
                answers[(url, state)] = answer
    return answers


# Values that follow the clock, not the request: the server's uptime.
CLOCK = re.compile(r'(StartTime|secondsSinceServerStarted)(=\\?")[^"\\]*')


def answer_key(answer):
    body = answer.get("body", answer.get("bodyHex", None))
    if body is not None:
        body = CLOCK.sub(lambda m: m.group(1) + m.group(2) + "#", body)
    return (answer.get("hresult"), answer.get("status"), answer.get("contentType"), body)


def refused(answer):
    h = answer.get("hresult", "")
    return not h.startswith("0x") or int(h, 16) >= 0x80000000


def short(answer, width=110):
    h = answer.get("hresult", "?")
    if "body" in answer or "bodyHex" in answer:
        body = answer.get("body", "hex:" + answer.get("bodyHex", ""))
        body = body.replace('<?xml version = "1.0"?>', "").replace('<?xml version="1.0"?>', "")
        text = " ".join(body.split())
        return "%s %s" % (h, text[:width] + ("..." if len(text) > width else "") if text else "(empty body)")
    err = answer.get("error", "")
    if not refused(answer) and not err:
        return "%s success, no answer" % h
    m = re.search(r"logged: ([^\n]*)", err)
    cause = m.group(1) if m else err.replace("\n", " ")[:width]
    return "%s no answer%s" % (h, ": " + cause[:width] if cause else "")


def read_allow(path):
    entries = []
    if not path or not os.path.exists(path):
        return entries
    entry = {}
    with open(path, encoding="utf-8") as f:
        for line in f.read().split("\n") + [""]:
            if line.startswith("#"):
                continue
            if not line.strip():
                if entry:
                    entry["re"] = re.compile(entry["url"])
                    entry["hits"] = 0
                    entries.append(entry)
                    entry = {}
                continue
            key, _, value = line.partition(":")
            entry[key.strip()] = value.strip()
    return entries


def answers_as(spec, answer):
    """Whether the answer is what an allow-list entry's old or new names:
    refused, answered, or one of the results it lists ("0x...|0x...");
    anything when it names nothing."""
    if not spec or spec == "any":
        return True
    if answer is None:
        return False
    if spec == "refused":
        return refused(answer)
    if spec == "answered":
        return not refused(answer)
    return answer.get("hresult", "") in spec.split("|")


def allowed(entries, road, check, url, new_answer, old_answer=None):
    for e in entries:
        if e.get("road") not in (road, "*") or e.get("check") not in (check, "both"):
            continue
        if not e["re"].search(url):
            continue
        if not answers_as(e.get("new"), new_answer) or not answers_as(e.get("old"), old_answer):
            continue
        e["hits"] += 1
        return e
    return None


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--old", required=True)
    p.add_argument("--new", required=True)
    p.add_argument("--data", required=True, help="platform/host of the tree whose example data is used")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--count", type=int, default=100, help="forms drawn per road")
    p.add_argument("--allow", default="")
    p.add_argument("--roads", default=",".join(ROADS))
    p.add_argument("--work", default="")
    p.add_argument("--show-allowed", action="store_true")
    a = p.parse_args()

    work = a.work or tempfile.mkdtemp(prefix="radkym-read-forms-")
    root = os.path.abspath(work)
    # The example data in a folder of its own, laid out as in the tree, so
    # that both hosts read the same files and leave the tree alone.
    dest = os.path.join(root, "platform", "host")
    if os.path.exists(dest):
        shutil.rmtree(dest)
    os.makedirs(dest)
    for sub in ("data", "example-private"):
        shutil.copytree(os.path.join(a.data, sub), os.path.join(dest, sub), symlinks=True)
    env = {"root": root,
           "states": {"public": "platform/host/data/example-state.txt",
                      "private": "platform/host/data/example-private-state.txt"}}
    old = os.path.abspath(a.old)
    new = os.path.abspath(a.new)

    roads = a.roads.split(",")
    known = learn_collections(new, env) if "collections" in roads else None
    forms = []
    for n, road in enumerate(ROADS):
        if road not in roads:
            continue
        rng = random.Random(a.seed * 1000003 + n)
        draw = {
            "snmp": draw_snmp,
            "statistics": draw_statistics,
            "sessions": draw_sessions,
            "collections": lambda r: draw_collections(r, known),
            "fixed": draw_fixed,
            "verification": draw_verify,
            "reports": draw_reports,
            "realm": draw_realm,
        }[road]
        for _ in range(a.count):
            forms.append(draw(rng))

    plain_solitary = lambda f: f.solitary
    old_answers = run_all(old, env, [(f.url, f.state, f.solitary) for f in forms])
    new_answers = run_all(new, env, [(f.url, f.state, f.solitary) for f in forms] +
                          [(f.plain, f.state, plain_solitary(f)) for f in forms])

    entries = read_allow(a.allow)
    summary = {r: {"drawn": 0, "same": 0, "differing": 0, "kept": 0, "plain": 0} for r in roads}
    failures = 0
    seen = set()
    for f in forms:
        s = summary[f.road]
        s["drawn"] += 1
        ao = old_answers[(f.url, f.state)]
        an = new_answers[(f.url, f.state)]
        ap = new_answers[(f.plain, f.state)]
        differs = False
        unkept = False
        for check, other in (("old", ao), ("plain", ap)):
            if answer_key(an) == answer_key(other):
                continue
            differs = True
            entry = allowed(entries, f.road, check, f.url, an, ao)
            key = (f.road, check, f.url)
            if key in seen:
                if entry is None:
                    failures += 1
                    unkept = True
                continue
            seen.add(key)
            label = "KEPT " if entry else "DIFF "
            if entry is None:
                failures += 1
                unkept = True
            if entry is None or a.show_allowed:
                against = "old" if check == "old" else "plain " + f.plain
                print("%s[%s] %s%s" % (label, f.road, f.url, " (names nothing)" if f.kind == "nothing" else ""))
                print("      %s: %s" % (against, short(other)))
                print("      new: %s" % short(an))
                if entry:
                    print("      kept: %s" % entry.get("why", ""))
            if check == "plain":
                s["plain"] += 1
        if differs:
            s["differing"] += 1
            s["kept"] += 0 if unkept else 1
        else:
            s["same"] += 1
    print()
    print("%-13s %6s %6s %10s %6s %22s" % ("road", "drawn", "same", "differing", "kept", "plain form differs"))
    for road in roads:
        s = summary[road]
        print("%-13s %6d %6d %10d %6d %22d" % (road, s["drawn"], s["same"], s["differing"], s["kept"], s["plain"]))
    unused = [e for e in entries if e["hits"] == 0 and e.get("road") in roads + ["*"]]
    for e in unused:
        print("allow-list entry not met this run: [%s] %s" % (e.get("road"), e.get("url")))
    print("%d difference(s) not in the allow-list" % failures)
    if not a.work:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
