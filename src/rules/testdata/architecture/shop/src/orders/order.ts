import { Money } from "../billing/money";
import { Priced } from "../shared/priced";
import { Entity } from "../shared/entity";

@Entity("orders")
export class Order implements Priced {
  readonly id: string;
  readonly lines: Money[];
  price(): number { return 0; }
  total(): Money { return this.lines[0]; }
}
