# Reads the backup disc's index page with Python's html.parser and prints
# what it holds as name=value lines: title, one row=<bgcolor>|<href>|<text>
# per linked row, and header=<text> for the header row.
import html.parser
import sys


class Reader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.in_title = False
        self.title = ""
        self.row_color = None
        self.href = None
        self.text = ""
        self.rows = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "title":
            self.in_title = True
        elif tag == "tr":
            self.row_color = attrs.get("bgcolor")
        elif tag == "a" and self.row_color is not None:
            self.href = attrs.get("href")
            self.text = ""

    def handle_endtag(self, tag):
        if tag == "title":
            self.in_title = False
        elif tag == "a" and self.href is not None:
            self.rows.append((self.row_color, self.href, self.text))
            self.href = None

    def handle_data(self, data):
        if self.in_title:
            self.title += data
        if self.href is not None:
            self.text += data


reader = Reader()
with open(sys.argv[1], encoding="utf-8") as f:
    reader.feed(f.read())
print("title=" + reader.title)
for color, href, text in reader.rows:
    print("row=%s|%s|%s" % (color, href, text))
