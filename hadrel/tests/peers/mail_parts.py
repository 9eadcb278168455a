"""Splits a stored mail <m>.eml for tests: <m>.body gets the text part,
<m>.att.<file name> each attachment's decoded bytes."""
import email
import email.policy
import sys

path = sys.argv[1]
with open(path, "rb") as f:
    message = email.message_from_binary_file(f, policy=email.policy.compat32)
base = path[: -len(".eml")]
body = b""
for part in message.walk():
    if part.is_multipart():
        continue
    name = part.get_filename()
    payload = part.get_payload(decode=True) or b""
    if name:
        with open(base + ".att." + name, "wb") as out:
            out.write(payload)
    elif part.get_content_type() == "text/plain":
        body += payload
with open(base + ".body", "wb") as out:
    out.write(body)
