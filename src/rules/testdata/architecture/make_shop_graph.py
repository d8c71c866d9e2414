# Writes shop/graph.json: the result document of the shop fixture (its modules and the code
# layer of its TypeScript files) in the form the extraction gives it. Run from this folder.
import json

def dep(resolved):
    return {"module": resolved, "resolved": resolved, "coreModule": False,
            "dependencyTypes": ["local", "import"], "followable": True, "dynamic": False,
            "exoticallyRequired": False, "couldNotResolve": False, "circular": False,
            "moduleSystem": "es6", "valid": True}

imports = {
    "src/shared/priced.ts": [],
    "src/shared/entity.ts": [],
    "src/billing/money.ts": [],
    "src/billing/invoice.ts": ["src/billing/money.ts", "src/orders/order.ts"],
    "src/orders/order.ts": ["src/billing/money.ts", "src/shared/priced.ts", "src/shared/entity.ts"],
    "src/orders/order-service.ts": ["src/orders/order.ts", "src/billing/invoice.ts"],
    "src/ui/view.ts": ["src/orders/order-service.ts"],
}
modules = [{"source": s, "dependencies": [dep(t) for t in ts], "valid": True,
            "followable": True, "coreModule": False, "couldNotResolve": False,
            "language": "typescript"} for s, ts in imports.items()]

def loc(file, line):
    return {"language": "typescript", "file": file, "line": line, "column": 1}

def t(file, name, kind, line, deps=(), interfaces=()):
    e = {"fullName": f"{file}#{name}", "name": name, "namespace": file, "kind": kind,
         **loc(file, line), "visibility": "public", "nested": False}
    if interfaces:
        e["interfaces"] = list(interfaces)
    if deps:
        e["dependencies"] = [{"target": d, "kind": k} | ({"form": f} if f else {})
                             for d, k, f in deps]
    return e

def m(file, type_name, name, kind, line, **extra):
    e = {"declaringType": f"{file}#{type_name}", "name": name, "kind": kind, **loc(file, line),
         "visibility": "public", "fullName": f"{file}#{type_name}.{name}"}
    e.update(extra)
    return e

PRICED = "src/shared/priced.ts#Priced"
ENTITY = "src/shared/entity.ts#Entity"
MONEY = "src/billing/money.ts#Money"
INVOICE = "src/billing/invoice.ts#Invoice"
ORDER = "src/orders/order.ts#Order"
SERVICE = "src/orders/order-service.ts#OrderService"

types = [
    t("src/shared/priced.ts", "Priced", "interface", 1),
    t("src/shared/entity.ts", "Entity", "function", 1),
    t("src/billing/money.ts", "Money", "class", 1),
    t("src/billing/invoice.ts", "Invoice", "class", 4,
      deps=[(ORDER, "field", None), (MONEY, "signature", None), (MONEY, "body", "body-type")]),
    t("src/orders/order.ts", "Order", "class", 6, interfaces=[PRICED],
      deps=[(PRICED, "implements", None), (MONEY, "field", None), (MONEY, "signature", None)]),
    t("src/orders/order-service.ts", "OrderService", "class", 4,
      deps=[(ORDER, "field", None), (INVOICE, "body", "body-type")]),
    t("src/ui/view.ts", "render", "function", 3, deps=[(SERVICE, "signature", None)]),
]
members = [
    m("src/shared/priced.ts", "Priced", "price", "method", 2, returnType="number"),
    m("src/billing/money.ts", "Money", "amount", "field", 2, readonly=True),
    m("src/billing/money.ts", "Money", "currency", "field", 3, readonly=True),
    m("src/billing/money.ts", "Money", "constructor", "constructor", 4),
    m("src/billing/invoice.ts", "Invoice", "order", "field", 5, readonly=False,
      dependencies=[{"target": ORDER, "kind": "field"}]),
    m("src/billing/invoice.ts", "Invoice", "total", "property", 6, returnType="number",
      getter={"visibility": "public"}, setter={"visibility": "public"}),
    m("src/billing/invoice.ts", "Invoice", "issue", "method", 8, returnType=MONEY,
      dependencies=[{"target": MONEY, "kind": "body", "form": "body-type"}]),
    m("src/orders/order.ts", "Order", "id", "field", 7, readonly=True),
    m("src/orders/order.ts", "Order", "lines", "field", 8, readonly=True),
    m("src/orders/order.ts", "Order", "price", "method", 9, returnType="number"),
    m("src/orders/order.ts", "Order", "total", "method", 10, returnType=MONEY),
    m("src/orders/order-service.ts", "OrderService", "last", "field", 5, visibility="private"),
    m("src/orders/order-service.ts", "OrderService", "place", "method", 6, returnType="void",
      dependencies=[{"target": INVOICE, "kind": "body", "form": "body-type"}]),
]
attributes = [{"target": ORDER, "attributeType": ENTITY, "arguments": ["orders"],
               **loc("src/orders/order.ts", 5)}]
calls = [{"from": f"{SERVICE}.place", "to": f"{INVOICE}.issue", **loc("src/orders/order-service.ts", 7)}]

document = {
    "modules": modules,
    "summary": {"violations": [], "error": 0, "warn": 0, "info": 0, "totalCruised": len(modules),
                "optionsUsed": {}},
    "code": {"types": types, "members": members, "attributes": attributes, "calls": calls},
}
with open("shop/graph.json", "w") as f:
    json.dump(document, f, indent=1)
    f.write("\n")
