"""Calls every method of the lens interfaces on the system bus, one per line.

    lens_bus_client.py CALL...    CALL is Interface.Method[:arg,...]
                                  (Interface focusV2 or zoom; args as Python
                                  literals)

Prints for each call "<call> = <result>", "<call> ! <error text>", or, for a
method without result (sent without waiting for a reply, as the system's own
proxies do), "<call> sent".
"""
import ast
import sys

import dbus

PATHS = {
    "focusV2": ("com.vantrel.lens.focusV2", "/com/vantrel/lens/focusV2"),
    "zoom": ("com.vantrel.lens.zoom", "/com/vantrel/lens/zoom"),
}
VOID = {"AutoFocus", "AutoBackFocus", "SetPosition", "RelativeFocus",
        "SetMagnificationThousandthsX", "SetMaxMagnificationThousandthsX", "ZoomRelative"}
SIGNATURES = {
    "AutoFocus": "b", "SetPosition": "d", "RelativeFocus": "d",
    "SetMagnificationThousandthsX": "ui", "SetMaxMagnificationThousandthsX": "u",
    "ZoomRelative": "ii",
}


def main() -> int:
    bus = dbus.SystemBus()
    for call in sys.argv[1:]:
        target, _, args_text = call.partition(":")
        interface, method = target.split(".")
        name, path = PATHS[interface]
        args = [ast.literal_eval(a) for a in args_text.split(",")] if args_text else []
        proxy = bus.get_object(name, path, introspect=False)
        if method in VOID:
            proxy.get_dbus_method(method, name)(
                *args, signature=SIGNATURES.get(method, ""), ignore_reply=True)
            print(f"{call} sent", flush=True)
            continue
        try:
            result = proxy.get_dbus_method(method, name)(
                *args, signature=SIGNATURES.get(method, ""), timeout=10)
            if isinstance(result, dbus.Double):
                text = repr(float(result))
            else:
                text = str(int(result))
            print(f"{call} = {text}", flush=True)
        except dbus.DBusException as error:
            print(f"{call} ! {error.get_dbus_message()}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
