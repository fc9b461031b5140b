"""A real JWT peer for the token tests (Debian's PyJWT).

  pyjwt_peer.py encode SECRET ALG CLAIMS_JSON  -> prints the token
  pyjwt_peer.py decode SECRET TOKEN            -> prints header and claims as JSON
"""
import json
import sys

import jwt

cmd, secret = sys.argv[1], sys.argv[2]
if cmd == "encode":
    print(jwt.encode(json.loads(sys.argv[4]), secret, algorithm=sys.argv[3]))
elif cmd == "decode":
    token = sys.argv[3]
    claims = jwt.decode(token, secret, algorithms=["HS256"])
    print(json.dumps({"header": jwt.get_unverified_header(token), "claims": claims}, sort_keys=True))
else:
    sys.exit("unknown command " + cmd)
