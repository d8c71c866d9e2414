import { Money } from "./money";
import { Order } from "../orders/order";

export class Invoice {
  order: Order;
  get total(): number { return this.order.price(); }
  set total(value: number) {}
  issue(): Money {
    return new Money(this.order.price(), "EUR");
  }
}
