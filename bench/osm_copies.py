#!/usr/bin/env python3
# Writes 16 copies of an .osm file one degree of longitude apart into one file: node
# identifiers offset by copy x 10^10; ways and relations numbered anew, densely per copy, so
# that their identifiers stay below 2^32 (which routino's planetsplitter needs).
#
#   bench/osm_copies.py INPUT OUTPUT
import re, sys
text = open(sys.argv[1], encoding='utf-8').read()
body = text[text.index('>', text.index('<osm')) + 1:text.rindex('</osm>')]
body = re.sub(r'<bounds[^>]*/>', '', body)
dense = {}
for kind in ('way', 'relation'):
    ids = sorted(set(int(i) for i in re.findall(r'<%s id=["\'](-?\d+)' % kind, body)))
    dense[kind] = {old: n + 1 for n, old in enumerate(ids)}
out = open(sys.argv[2], 'w', encoding='utf-8')
out.write("<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n")
def shifted(k, chunk):
    def renumber(kind, value):
        if kind == 'node':
            return str(int(value) + k * 10**10)
        table = dense[kind]
        return str(table.get(int(value), 0) + k * (len(table) + 1))
    chunk = re.sub(r'<(node|way|relation) id=(["\'])(-?\d+)',
                   lambda m: '<%s id=%s%s' % (m.group(1), m.group(2), renumber(m.group(1), m.group(3))), chunk)
    chunk = re.sub(r'(<nd ref=["\'])(-?\d+)', lambda m: m.group(1) + renumber('node', m.group(2)), chunk)
    chunk = re.sub(r'(<member type=["\'](node|way|relation)["\'] ref=["\'])(-?\d+)',
                   lambda m: m.group(1) + renumber(m.group(2), m.group(3)), chunk)
    chunk = re.sub(r'(\blon=["\'])(-?[\d.]+)', lambda m: m.group(1) + repr(float(m.group(2)) + k), chunk)
    return chunk
for k in range(16):
    out.write(shifted(k, body))
out.write('</osm>\n')
