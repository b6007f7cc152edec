// The head of a python3 program that reads the page's per-input table,
// the file sys.argv[1], into page.rows: per row, its first cell's text
// (the input's key) and the links of the row, in page order.
#pragma once

#include <string>

inline const std::string kInputsTableReader = R"PY(
import html.parser, os, sys, urllib.parse
class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.rows, self.body, self.cell, self.inputs = [], False, 0, False
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == 'table': self.inputs = a.get('id') == 'inputs'
        if tag == 'tbody' and self.inputs: self.body = True
        if self.body and tag == 'tr': self.rows.append(['', []]); self.cell = 0
        if self.body and tag == 'td': self.cell += 1
        if self.body and tag == 'a': self.rows[-1][1].append(a['href'])
    def handle_endtag(self, tag):
        if tag == 'tbody': self.body = False
    def handle_data(self, data):
        if self.body and self.cell == 1: self.rows[-1][0] += data
page = Page()
page.feed(open(sys.argv[1], encoding='utf-8').read())
)PY";
